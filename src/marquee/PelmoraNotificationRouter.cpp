#include "marquee/PelmoraNotificationRouter.h"

#include "marquee/MarqueeController.h"
#include "marquee/MarqueeSettings.h"
#include "marquee/MarqueeTextBuilder.h"

#include <QApplication>
#include <QMainWindow>

QMainWindow *findPelmoraMainWindow()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget && widget->objectName() == QLatin1String("MainWindow"))
            return qobject_cast<QMainWindow *>(widget);
    }
    return nullptr;
}

PelmoraNotificationRouter::PelmoraNotificationRouter(QObject *parent)
    : QObject(parent)
{
}

PelmoraNotificationRouter *PelmoraNotificationRouter::instance()
{
    static PelmoraNotificationRouter *router = new PelmoraNotificationRouter(QCoreApplication::instance());
    return router;
}

bool PelmoraNotificationRouter::isMainWindowMinimized()
{
    const QMainWindow *window = findPelmoraMainWindow();
    return window && window->windowState().testFlag(Qt::WindowMinimized);
}

bool PelmoraNotificationRouter::isMainWindowVisible()
{
    const QMainWindow *window = findPelmoraMainWindow();
    return window && !window->windowState().testFlag(Qt::WindowMinimized);
}

bool PelmoraNotificationRouter::shouldUseMarquee() const
{
    return isMainWindowMinimized() && MarqueeSettings::enabled();
}

bool PelmoraNotificationRouter::shouldSuppressProgressAutoShow() const
{
    return shouldUseMarquee();
}

void PelmoraNotificationRouter::postMarquee(const MarqueeMessage &message)
{
    MarqueeController::instance()->postMessage(message);
}

void PelmoraNotificationRouter::clearMarquee(const QString &key)
{
    MarqueeController::instance()->clearMessage(key);
}

QString PelmoraNotificationRouter::fallbackKey(const QString &key, const QString &title) const
{
    const QString trimmed = key.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("toast:%1").arg(title.trimmed()) : trimmed;
}

bool PelmoraNotificationRouter::notify(MarqueeMessageType type, const QString &title, const QString &text,
                                       const QString &key, int durationMs, bool sticky, int priority)
{
    if (!isMainWindowMinimized() || !MarqueeSettings::enabled())
        return false;
    MarqueeMessage message;
    message.key = fallbackKey(key, title);
    marqueeApplyToastLines(&message, title, text, MarqueeSettings::lineCount());
    message.type = type;
    message.priority = priority >= 0 ? priority : marqueeDefaultPriority(type);
    message.sticky = sticky;
    message.durationMs = sticky ? 0 : durationMs;
    MarqueeController::instance()->postMessage(message);
    return true;
}

bool PelmoraNotificationRouter::notifyInfo(const QString &title, const QString &text, const QString &key,
                                           int durationMs)
{
    return notify(MarqueeMessageType::Info, title, text, key, durationMs, false, -1);
}

bool PelmoraNotificationRouter::notifySuccess(const QString &title, const QString &text, const QString &key,
                                              int durationMs)
{
    return notify(MarqueeMessageType::Success, title, text, key, durationMs, false, -1);
}

bool PelmoraNotificationRouter::notifyWarning(const QString &title, const QString &text, const QString &key,
                                              int durationMs)
{
    return notify(MarqueeMessageType::Warning, title, text, key, durationMs, false, -1);
}

bool PelmoraNotificationRouter::notifyError(const QString &title, const QString &text, const QString &key,
                                            int durationMs)
{
    return notify(MarqueeMessageType::Error, title, text, key, durationMs, false, -1);
}

bool PelmoraNotificationRouter::notifyConnection(const QString &title, const QString &text, const QString &key,
                                                 int durationMs)
{
    return notify(MarqueeMessageType::Connection, title, text, key, durationMs, false, -1);
}
