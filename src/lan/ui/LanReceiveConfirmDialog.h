#pragma once

#include "lan/protocol/TransferDuplicatePolicy.h"

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

// A peer offers files: what comes from whom (peer texts as plain text), the
// destination folder and the rule for names that already exist.
class LanReceiveConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LanReceiveConfirmDialog(QWidget *parent = nullptr);

    void setOffer(const QString &peerName, int itemCount, qint64 totalBytes, const QList<QString> &names);
    QString destinationDirectory() const;
    TransferDuplicatePolicy duplicatePolicy() const;

    QLabel *summaryLabel() const { return m_summary; }
    QListWidget *itemList() const { return m_items; }
    QLineEdit *destinationEdit() const { return m_destination; }
    QRadioButton *askButton() const { return m_ask; }
    QRadioButton *overwriteButton() const { return m_overwrite; }
    QRadioButton *skipButton() const { return m_skip; }
    QRadioButton *renameButton() const { return m_rename; }

public slots:
    void browseDestination();

private:
    QLabel *m_summary = nullptr;
    QListWidget *m_items = nullptr;
    QLineEdit *m_destination = nullptr;
    QRadioButton *m_ask = nullptr;
    QRadioButton *m_overwrite = nullptr;
    QRadioButton *m_skip = nullptr;
    QRadioButton *m_rename = nullptr;
};
