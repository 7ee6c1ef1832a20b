#include "marquee/PelmoraNotificationRouter.h"

#include <QApplication>
#include <QWidget>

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

bool PelmoraNotificationRouter::isMainWindowMinimized()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (const QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("MainWindow"))
            return widget->windowState().testFlag(Qt::WindowMinimized);
    }
    return false;
}
