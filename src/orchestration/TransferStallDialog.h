#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Shown when a transfer has made no progress for the warning time: what is
// stuck, how far it got and since when, and the choice to wait longer, skip
// the current file or cancel. Progress that resumes closes it from outside.
// In LAN mode there is no skip and the cancel button ends only this transfer.
class TransferStallDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TransferStallDialog(QWidget *parent = nullptr);

    void setLanMode(bool lanMode);
    bool isLanMode() const { return m_lanMode; }
    void updateSnapshot(const QString &fileName, qint64 bytesWritten, qint64 size, int percent,
                        double speedBytesPerSecond, int idleSeconds, const QString &destination);

signals:
    void waitMoreRequested();
    void skipFileRequested();
    void cancelAllRequested();

private:
    bool m_lanMode = false;
    QLabel *m_headingLabel = nullptr;
    QLabel *m_fileLabel = nullptr;
    QLabel *m_transferredLabel = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_speedLabel = nullptr;
    QLabel *m_idleLabel = nullptr;
    QLabel *m_destinationLabel = nullptr;
    QPushButton *m_waitButton = nullptr;
    QPushButton *m_skipButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
