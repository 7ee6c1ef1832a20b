#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>

class QLabel;

// The folder watch's small notice box: a bold title and a text, hidden again
// after a few seconds. Inside the main window while that window is shown;
// otherwise a frameless always-on-top tool window in the bottom-right corner
// of the screen (compositors on Wayland may place top-level windows as they
// see fit). A left click asks for the watch status window. Nothing is shown
// while the marquee board takes the notices.
class WatchToast : public QFrame
{
    Q_OBJECT
public:
    // owner: the watch service; kept for the callers' symmetry, unused.
    explicit WatchToast(QWidget *host, QObject *owner = nullptr);

    // durationMs <= 0: stays until the next message.
    void showMessage(const QString &title, const QString &text, int durationMs);
    void applyDisplayMode();
    void reposition();
    bool isFloating() const { return m_topLevel; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPointer<QWidget> m_host;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QTimer m_hideTimer;
    bool m_topLevel = false;
};
