#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The window of a running automatic update: status, progress of the
// download and a cancel button. Closing the window does not cancel.
class UpdateProgressDialog : public QDialog
{
    Q_OBJECT
public:
    UpdateProgressDialog(const QString &version, QWidget *parent = nullptr);

    void setStatusText(const QString &text);
    void setCancelEnabled(bool enabled);
    void setProgress(qint64 received, qint64 total);

    QLabel *statusLabel() const { return m_status; }
    QProgressBar *progressBar() const { return m_bar; }
    QLabel *byteLabel() const { return m_bytes; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void cancelRequested();

private:
    QLabel *m_status = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_bytes = nullptr;
    QPushButton *m_cancel = nullptr;
};
