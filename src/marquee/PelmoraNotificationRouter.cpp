#include "marquee/PelmoraNotificationRouter.h"

#include <QCoreApplication>
#include <QPointer>

PelmoraNotificationRouter::PelmoraNotificationRouter(QObject *parent)
    : QObject(parent)
{
}

PelmoraNotificationRouter *PelmoraNotificationRouter::instance()
{
    static QPointer<PelmoraNotificationRouter> router;
    if (!router)
        router = new PelmoraNotificationRouter(QCoreApplication::instance());
    return router;
}

bool PelmoraNotificationRouter::shouldSuppressProgressAutoShow() const
{
    return false;
}

bool PelmoraNotificationRouter::shouldUseMarquee() const
{
    return false;
}

bool PelmoraNotificationRouter::notifyInfo(const QString &title, const QString &text, const QString &key,
                                           int durationMs)
{
    Q_UNUSED(title);
    Q_UNUSED(text);
    Q_UNUSED(key);
    Q_UNUSED(durationMs);
    return false;
}
