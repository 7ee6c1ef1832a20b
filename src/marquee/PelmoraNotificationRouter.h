#pragma once

#include "marquee/MarqueeMessage.h"

#include <QObject>
#include <QString>

class QMainWindow;

// The single entry for user-visible notifications. While the main window is
// minimised and the marquee is on, a notification goes onto the board and
// the answer is true: the caller then shows nothing of its own. Otherwise
// the answer is false and the caller shows its own toast. It also tells
// toasts and progress windows to stay hidden while the board carries the
// news. Keeps no state: every call looks at the window and the settings
// again. GUI thread only.
class PelmoraNotificationRouter : public QObject
{
    Q_OBJECT
public:
    static PelmoraNotificationRouter *instance();

    static bool isMainWindowMinimized();
    static bool isMainWindowVisible();
    bool shouldUseMarquee() const;
    bool shouldSuppressProgressAutoShow() const;

    void postMarquee(const MarqueeMessage &message);
    void clearMarquee(const QString &key);
    // The trimmed key, or "toast:<trimmed title>" when it is blank.
    QString fallbackKey(const QString &key, const QString &title) const;

    bool notify(MarqueeMessageType type, const QString &title, const QString &text, const QString &key,
                int durationMs, bool sticky, int priority);
    bool notifyInfo(const QString &title, const QString &text, const QString &key, int durationMs);
    bool notifySuccess(const QString &title, const QString &text, const QString &key, int durationMs);
    bool notifyWarning(const QString &title, const QString &text, const QString &key, int durationMs);
    bool notifyError(const QString &title, const QString &text, const QString &key, int durationMs);
    bool notifyConnection(const QString &title, const QString &text, const QString &key, int durationMs);

private:
    explicit PelmoraNotificationRouter(QObject *parent = nullptr);
};

// The top-level widget named "MainWindow" as a QMainWindow; null when there
// is none (or no application object).
QMainWindow *findPelmoraMainWindow();
