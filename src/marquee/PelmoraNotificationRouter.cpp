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
