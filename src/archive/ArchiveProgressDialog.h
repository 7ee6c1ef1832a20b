#pragma once

#include <QDialog>
#include <QPointer>

class ArchiveService;
class QLabel;
class QProgressBar;
class QPushButton;

// The modal window of a running archive job: what is done (the window title
// and the text), a progress bar fed by the service (moving without a value
// while the job cannot tell how far it is) and a cancel button that cancels
// the job. It closes itself when the job has finished.
class ArchiveProgressDialog : public QDialog
{
    Q_OBJECT
public:
    ArchiveProgressDialog(ArchiveService *service, const QString &text, QWidget *parent = nullptr);

    int value() const;
    bool isBusyIndicator() const;

public slots:
    // Closing asks the job to stop; the dialog closes when it has.
    void reject() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslateUi();
    void showProgress(int percent);

    QPointer<ArchiveService> m_service;
    QString m_title;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
};
