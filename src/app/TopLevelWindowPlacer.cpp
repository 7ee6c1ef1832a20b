#include "app/TopLevelWindowPlacer.h"

#include "app/DialogSizeHelper.h"
#include "platform/TopLevelPlacement.h"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace {
const char *const kPlacerPlacedProperty = "_pelmoraPlacedOnce";
const char *const kPlacerPendingProperty = "_pelmoraKeepInsidePending";
// The window manager frames a new window a moment after it is mapped; the
// second pass puts the framed window (title bar included) on the screen.
constexpr int kPlacerFramedPassMs = 250;
} // namespace

TopLevelWindowPlacer::TopLevelWindowPlacer(QWidget *host)
    : QObject(host)
    , m_host(host)
{
    qApp->installEventFilter(this);
}

TopLevelWindowPlacer::~TopLevelWindowPlacer()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool TopLevelWindowPlacer::isPlacedWindow(const QWidget *window, const QWidget *host)
{
    // A floating dock goes where the user dragged it or where it was left.
    if (!window || !window->isWindow() || window == host || qobject_cast<const QMenu *>(window)
        || qobject_cast<const QDockWidget *>(window))
        return false;
    const Qt::WindowFlags flags = window->windowFlags();
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop
        || (flags & Qt::FramelessWindowHint) || (flags & Qt::BypassWindowManagerHint))
        return false;
    return !window->property("pelmoraOwnPlacement").toBool();
}

void TopLevelWindowPlacer::placeOver(QWidget *window, QWidget *anchor)
{
    if (!window)
        return;
    QWidget *top = anchor ? anchor->window() : nullptr;
    if (top == window || (top && !top->isVisible()))
        top = nullptr;
    DialogSizeHelper::centerOnParent(window, top);
}

bool TopLevelWindowPlacer::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Resize) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *window = static_cast<QWidget *>(watched);
    if (!isPlacedWindow(window, m_host) || !TopLevelPlacement::selfPlacementHonoured())
        return QObject::eventFilter(watched, event);
    if (type == QEvent::Show && !window->property(kPlacerPlacedProperty).toBool()) {
        window->setProperty(kPlacerPlacedProperty, true);
        QWidget *parent = window->parentWidget();
        placeOver(window, parent ? parent : m_host.data());
        keepInsideLater(window, 0);
        keepInsideLater(window, kPlacerFramedPassMs);
    } else if (type == QEvent::Resize && !event->spontaneous() && window->isVisible()) {
        // The program resized a shown window (it grew): keep it on the
        // screen. A resize by the user through the frame is left alone.
        keepInsideLater(window, 0);
    }
    return QObject::eventFilter(watched, event);
}

void TopLevelWindowPlacer::keepInsideLater(QWidget *window, int delayMs)
{
    if (delayMs == 0) {
        if (window->property(kPlacerPendingProperty).toBool())
            return;
        window->setProperty(kPlacerPendingProperty, true);
    }
    QPointer<QWidget> guarded(window);
    QTimer::singleShot(delayMs, this, [guarded, delayMs] {
        if (!guarded)
            return;
        if (delayMs == 0)
            guarded->setProperty(kPlacerPendingProperty, false);
        if (guarded->isVisible() && !guarded->isMinimized() && !guarded->isMaximized()
            && !guarded->isFullScreen())
            DialogSizeHelper::keepInsideAvailableGeometry(guarded);
    });
}
