#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QMouseEvent;

// The small notice box of LAN and collection notices: a dark, rounded box of
// a bold title over a text, 16 px inside the bottom-right corner of its host
// window. While the host window is minimised it becomes a frameless
// always-on-top tool window that takes no focus, in the bottom-right corner
// of the screen (on Wayland the compositor decides where it goes). Nothing
// shows while the marquee board takes the notices. Texts are plain text:
// peer names never become markup. GUI thread only.
class LanActivityToast : public QFrame
{
    Q_OBJECT
public:
    // owner: accepted for the callers' symmetry and not used; the host is the parent.
    explicit LanActivityToast(QWidget *host, QObject *owner = nullptr);

    // Shows the texts; durationMs > 0 hides the toast after that time, else it stays.
    void updateMessage(const QString &title, const QString &body, int durationMs);
    void showMessage(const QString &title, const QString &body, int durationMs);

    bool isFloating() const { return m_floating; }
    QString titleText() const;
    QString bodyText() const;
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *bodyLabel() const { return m_bodyLabel; }
    const QTimer *hideTimer() const { return &m_hideTimer; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyDisplayMode();
    void becomeEmbedded(QWidget *parent);
    void reposition();
    QSize fittedSize(int minWidth, int minHeight) const;

    QPointer<QWidget> m_host;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_bodyLabel = nullptr;
    QTimer m_hideTimer;
    bool m_floating = false;
};
