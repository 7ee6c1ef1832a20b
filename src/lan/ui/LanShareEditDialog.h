#pragma once

#include "lan/protocol/LanShare.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QRadioButton;

// Adds or edits one shared folder. OK refuses blank fields and asks before
// a risky folder (the whole disk, a system folder, the home folder), about
// exactly the path that will be stored.
class LanShareEditDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LanShareEditDialog(QWidget *parent = nullptr);

    void setShare(const LanShare &share);
    LanShare share() const;
    // The folder as the share registry will store it: trimmed, made
    // absolute and cleaned.
    static QString storedFolder(const QString &typed);

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *folderEdit() const { return m_folder; }
    QRadioButton *readOnlyButton() const { return m_readOnly; }
    QRadioButton *readWriteButton() const { return m_readWrite; }

public slots:
    void browseFolder();
    void tryAccept();

private:
    QString m_id;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_folder = nullptr;
    QRadioButton *m_readOnly = nullptr;
    QRadioButton *m_readWrite = nullptr;
};
