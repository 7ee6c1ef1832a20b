#include "platform/NormalHintsWatch.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGui/qtguiglobal.h>

#include <utility>

#if defined(PELMORA_HAVE_XCB) && QT_CONFIG(xcb)
#define PELMORA_NORMAL_HINTS_X11 1
#include <xcb/xcb.h>
#endif

NormalHintsWatch::NormalHintsWatch(Changed changed)
    : m_changed(std::move(changed))
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installNativeEventFilter(this);
}

NormalHintsWatch::~NormalHintsWatch()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool NormalHintsWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(result)
#ifdef PELMORA_NORMAL_HINTS_X11
    if (!m_changed || eventType != QByteArrayLiteral("xcb_generic_event_t") || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event another client sent.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
    if (property->atom == XCB_ATOM_WM_NORMAL_HINTS && property->state == XCB_PROPERTY_NEW_VALUE)
        m_changed(quintptr(property->window));
#else
    Q_UNUSED(eventType)
    Q_UNUSED(message)
#endif
    return false;
}
