#include "app/TopLevelWindowPlacer.h"

#include "app/DialogSizeHelper.h"
#include "app/FrameFit.h"
#include "platform/NativeWindowFrame.h"
#include "platform/NormalHintsWatch.h"
#include "platform/TopLevelPlacement.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QMargins>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>

namespace {
const char *const kPlacerPlacedProperty = "_pelmoraPlacedOnce";
const char *const kPlacerPendingProperty = "_pelmoraKeepInsidePending";
const char *const kPlacerConfirmTimerName = "_pelmoraPlaceConfirmTimer";
const char *const kPlacerCornerTimerName = "_pelmoraFrameCornerTimer";
const char *const kPlacerCornerTriesProperty = "_pelmoraFrameCornerTries";
const char *const kPlacerAskedProperty = "_pelmoraAskedGeometry";
const char *const kPlacerAskedAtProperty = "_pelmoraAskedAtMs";
const char *const kPlacerMappedProperty = "_pelmoraMappedByFrame";
const char *const kPlacerCarriedOutProperty = "_pelmoraCarriedOutGeometry";
const char *const kPlacerMappedFrameProperty = "_pelmoraMappedFrame";
// How often, and how many times at most, a window whose requests are read
// by its own corner is looked at until the window manager has carried out
// the program's request.
constexpr int kPlacerCornerIntervalMs = 25;
constexpr int kPlacerCornerTries = 400;
// How long from the program's last request the looks wait for the window
// manager to carry it out before the window's place as Qt has it decides (a
// window manager may put the window elsewhere than asked, or drop the
// request: the user drags the window, or it is maximised meanwhile).
constexpr qint64 kPlacerAskedWaitMs = 2000;
// How long a window about to be shown first waits at most for the window
// manager to say which frame it will get (it answers within a millisecond
// or two; a window manager too busy to answer in time has the window fitted
// once it has framed it, as without an answer).
constexpr int kPlacerExpectedFrameWaitMs = 250;
// How long the window manager has been quiet before a window's place on
// the server is compared with Qt's.
constexpr int kPlacerConfirmDelayMs = 200;

// Milliseconds on a clock that only goes forward.
qint64 placerNowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

bool placerFramed(const QWidget *window)
{
    return window->frameGeometry() != window->geometry();
}

// The window's single-shot timer of that name, made on first use with
// `fired` called (with the timer) at each timeout.
template <typename Fired>
QTimer *placerTimer(QWidget *window, const char *name, int intervalMs, const QObject *receiver, Fired fired)
{
    auto *timer = window->findChild<QTimer *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(window);
        timer->setObjectName(QLatin1String(name));
        timer->setSingleShot(true);
        timer->setInterval(intervalMs);
        QObject::connect(timer, &QTimer::timeout, receiver, [timer, fired] { fired(timer); });
    }
    return timer;
}

// The frame the window manager has put around the window `window` opens
// over (its parent's, or the host's), as the server shows it: a window
// manager that does not say beforehand which frame a window will get frames
// the program's windows alike. None when that window has no frame now
// (not shown, maximised, minimised).
std::optional<QMargins> placerFrameOfOthers(const QWidget *window, const QWidget *host)
{
    QList<const QWidget *> others;
    if (const QWidget *parent = window->parentWidget())
        others.append(parent->window());
    others.append(host);
    for (const QWidget *other : std::as_const(others)) {
        if (!other || other == window || !other->isVisible() || other->isMinimized() || other->isMaximized()
            || other->isFullScreen())
            continue;
        const auto server = NativeWindowFrame::onServer(other->winId());
        if (!server || !server->held || !server->frame.contains(server->window))
            continue;
        const QMargins margins = FrameFit::marginsAround(server->window, server->frame);
        if (!margins.isNull())
            return margins;
    }
    return std::nullopt;
}

// A top-level window the window manager handles: not a menu, tool tip or
// other window that passes it by.
bool placerManaged(const QWidget *window)
{
    if (!window || !window->isWindow())
        return false;
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop
           && !(window->windowFlags() & Qt::BypassWindowManagerHint);
}
} // namespace

TopLevelWindowPlacer::TopLevelWindowPlacer(QWidget *host)
    : QObject(host)
    , m_host(host)
{
    qApp->installEventFilter(this);
    m_hintsWatch = std::make_unique<NormalHintsWatch>([this](quintptr windowId) {
        if (QWidget *window = QWidget::find(WId(windowId)))
            keepFrameCornerLater(window);
    });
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
    // The window manager puts its frame on before it maps the window, so
    // the frame is known by the window's first exposure, or by the move
    // that frame makes (a window whose frame goes where it was placed moves
    // its contents in by the frame's width).
    const bool movedOnServer = (type == QEvent::Move || type == QEvent::Resize) && event->spontaneous();
    // The place the program last asked for a window: Qt's own figures may
    // meanwhile go back to an older place, as the window manager reports
    // carrying out an earlier request.
    if ((type == QEvent::Move || type == QEvent::Resize) && !event->spontaneous() && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow()) {
        watched->setProperty(kPlacerAskedProperty, static_cast<QWidget *>(watched)->geometry());
        watched->setProperty(kPlacerAskedAtProperty, placerNowMs());
    }
    // A window's native window is shown (mapped) right after this.
    if (type == QEvent::Show && watched->isWindowType())
        mapByFrameCorner(static_cast<QWindow *>(watched));
    if (!m_awaitingFrame.isEmpty() && (type == QEvent::Expose || movedOnServer))
        checkFrame(watched);
    if (movedOnServer && watched->isWidgetType())
        confirmPlaceLater(static_cast<QWidget *>(watched));
    // A window back from maximised or minimised keeps hints Qt wrote while
    // it was.
    if (type == QEvent::WindowStateChange && watched->isWidgetType())
        keepFrameCornerLater(static_cast<QWidget *>(watched));
    if ((type != QEvent::Show && type != QEvent::Resize) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *window = static_cast<QWidget *>(watched);
    if (window == m_host && type == QEvent::Show && !window->property(kPlacerPlacedProperty).toBool()
        && TopLevelPlacement::selfPlacementHonoured()) {
        window->setProperty(kPlacerPlacedProperty, true);
        // The host placed itself with the frame it had when it was saved;
        // a window manager's frame, which the server shows, may differ. A
        // platform without one (offscreen) keeps the host where it started.
        if (NativeWindowFrame::onServer(window->winId())) {
            // No window manager will frame it: the window is fitted now, at
            // the size it is shown with (its layout may have grown it to its
            // least size since it placed itself), and is its own frame.
            if (NativeWindowFrame::windowManagerRunning() == false)
                DialogSizeHelper::fitFrameInside(
                    window, DialogSizeHelper::availableGeometryAround(window->geometry(), window), QMargins());
            else
                awaitFrame(window);
        }
        return QObject::eventFilter(watched, event);
    }
    if (!isPlacedWindow(window, m_host) || !TopLevelPlacement::selfPlacementHonoured())
        return QObject::eventFilter(watched, event);
    if (type == QEvent::Show && !window->property(kPlacerPlacedProperty).toBool()) {
        window->setProperty(kPlacerPlacedProperty, true);
        // The window takes its final size before it is placed and mapped:
        // a shown window resized by the program is moved with it, to the
        // place Qt has for it then, which may be one the window manager has
        // not reported yet (the screen's corner, while it builds the frame).
        DialogSizeHelper::settleContentSize(window);
        QWidget *parent = window->parentWidget();
        placeOver(window, parent ? parent : m_host.data());
        keepInsideLater(window);
        awaitFrame(window);
    } else if (type == QEvent::Resize && !event->spontaneous() && window->isVisible()) {
        // The program resized a shown window (it grew): keep it on the
        // screen. A resize by the user through the frame is left alone.
        keepInsideLater(window);
    }
    return QObject::eventFilter(watched, event);
}

void TopLevelWindowPlacer::awaitFrame(QWidget *window)
{
    if (!m_awaitingFrame.contains(window))
        m_awaitingFrame.append(window);
}

void TopLevelWindowPlacer::checkFrame(QObject *watched)
{
    m_awaitingFrame.removeAll(nullptr);
    const auto awaiting = std::find_if(m_awaitingFrame.begin(), m_awaitingFrame.end(), [watched](const QPointer<QWidget> &window) {
        return window.data() == watched || window->windowHandle() == watched;
    });
    if (awaiting == m_awaitingFrame.end())
        return;
    QWidget *window = awaiting->data();
    if (!window->isVisible() || window->isMinimized() || window->isMaximized() || window->isFullScreen())
        return;
    QMargins margins;
    if (const auto server = NativeWindowFrame::onServer(window->winId())) {
        // Qt's figures lag behind the server's while it still handles the
        // window manager's moves (for a moment Qt may place the window at
        // the frame's corner, or the frame where the window is): the window
        // is fitted once Qt has it where the server has it, framed. While
        // the window manager builds its frame the window already sits in it
        // but the frame is not yet around it (a pixel at the screen's
        // corner): a fit then would count no frame, and be the last. No
        // margins: the frame is not around the window yet.
        if (server->window != window->geometry())
            return;
        margins = FrameFit::marginsAround(server->window, server->frame);
        if (margins.isNull())
            return;
    } else if (placerFramed(window)) {
        margins = FrameFit::marginsAround(window->geometry(), window->frameGeometry());
    } else {
        return;
    }
    m_awaitingFrame.erase(awaiting);
    // Mapped with the frame the window manager said it would get: the frame
    // lies inside already, unless the window manager or another program put
    // it elsewhere meanwhile, which the program does not undo (the window
    // manager keeps its own places on the screen; another program's move
    // lands where it asked). Only a frame larger than said is fitted.
    const QRect mappedFrame = window->property(kPlacerMappedFrameProperty).toRect();
    window->setProperty(kPlacerMappedFrameProperty, QVariant());
    if (mappedFrame.isValid() && window->geometry().marginsAdded(margins).topLeft() != mappedFrame.topLeft())
        return;
    fitFrame(window, DialogSizeHelper::availableGeometryFor(window), margins);
}

void TopLevelWindowPlacer::fitFrame(QWidget *window, const QRect &available, const QMargins &margins)
{
    QWindow *handle = window->windowHandle();
    if (!handle || NativeWindowFrame::windowManagerRunning() != true) {
        DialogSizeHelper::fitFrameInside(window, available, margins);
        return;
    }
    const QRect placed = DialogSizeHelper::fittedFrame(window, available, margins);
    const QRect client = placed.marginsRemoved(margins);
    if (client == window->geometry())
        return;
    // The window is placed by its frame's corner, as another program's
    // request to move it is read: the window manager keeps that place, and
    // goes back to it after a maximise or a minimise, and no request of
    // another program is read by the window's own corner meanwhile. Qt
    // writes the gravity that says so with the request, and keeps writing
    // it until it sizes or places the window by the window's own corner.
    if (client.size() != window->size())
        window->resize(client.size());
    handle->setFramePosition(placed.topLeft());
}

void TopLevelWindowPlacer::mapByFrameCorner(QWindow *handle)
{
    QWidget *window = QWidget::find(handle->winId());
    // The program placed the window at its first showing by its frame's
    // corner, with no frame known yet: it is mapped so, with the gravity
    // that says so, which the window manager reads as it maps it. (Shown
    // again later, it is mapped as Qt maps it: at the place it was left.)
    if (!window || window->windowHandle() != handle || !window->property(kPlacerPlacedProperty).toBool()
        || window->property(kPlacerMappedProperty).toBool() || !isPlacedWindow(window, m_host))
        return;
    window->setProperty(kPlacerMappedProperty, true);
    if (handle->frameGeometry() != handle->geometry() || NativeWindowFrame::windowManagerRunning() != true)
        return;
    // The window manager says which frame it will put around the window:
    // that frame is placed inside the screen now, once, as it is mapped. The
    // frame's own width would otherwise reach past the screen's edge until
    // the window was fitted again once framed, a second request that would
    // cross a move another program asks meanwhile. A window manager that
    // does not say is taken to frame the window as the one it opens over.
    QPoint frameCorner = handle->position();
    std::optional<QMargins> expected = NativeWindowFrame::expectedFrame(window->winId(), kPlacerExpectedFrameWaitMs);
    if (!expected)
        expected = placerFrameOfOthers(window, m_host);
    if (expected && !expected->isNull()) {
        const QRect frame(frameCorner, window->size().grownBy(*expected));
        const QSize leastClient = window->minimumSize().expandedTo(
            QSize(DialogSizeHelper::LeastClientSide, DialogSizeHelper::LeastClientSide));
        const QRect placed = FrameFit::fitted(frame, DialogSizeHelper::availableGeometryAround(frame, window),
                                              leastClient.grownBy(*expected));
        const QSize client = placed.size().shrunkBy(*expected);
        if (client != window->size())
            window->resize(client);
        frameCorner = placed.topLeft();
        window->setProperty(kPlacerMappedFrameProperty, placed);
    }
    handle->setFramePosition(frameCorner);
}

void TopLevelWindowPlacer::confirmPlaceLater(QWidget *window)
{
    const bool floatingDock = qobject_cast<const QDockWidget *>(window) && window->isWindow();
    if (!window->isWindow() || !(window == m_host || floatingDock || isPlacedWindow(window, m_host)))
        return;
    // One timer a window, restarted by every move: the place is compared
    // once the window manager has been quiet for a moment (a window dragged
    // by the user is compared when the drag ends).
    placerTimer(window, kPlacerConfirmTimerName, kPlacerConfirmDelayMs, this, [this, window](QTimer *) {
        confirmPlace(window);
    })->start();
}

void TopLevelWindowPlacer::confirmPlace(QWidget *window)
{
    if (!window->isVisible() || window->isMinimized() || window->isMaximized() || window->isFullScreen())
        return;
    // Qt learns a window manager's move from the events it handles, asking
    // the server where the window is as it handles each: one handled while
    // the frame was still being built leaves Qt with a place the window
    // never kept (the screen's corner) and no later event corrects it.
    // Menus would then open, and the place be saved, where the window is
    // not. Qt is told where the window is, as a window manager tells it;
    // not by moving the window to where it is through Qt: that is a request
    // to the window manager, which may reach it after the user or another
    // program moved the window again (the window jumps), and which makes it
    // read the window's later requests by the window's own corner instead
    // of its frame's (a move another program asks lands by the frame's width
    // off).
    const auto server = NativeWindowFrame::onServer(window->winId());
    if (!server)
        return;
    if (!server->frame.contains(server->window)) {
        // The window manager is still building the frame, and may send no
        // event once it is done: compared again a moment later.
        confirmPlaceLater(window);
        return;
    }
    if (server->window != window->geometry())
        NativeWindowFrame::announcePlace(window->winId(), server->window);
    checkFrame(window);
}

void TopLevelWindowPlacer::keepFrameCornerLater(QWidget *window)
{
    if (!placerManaged(window))
        return;
    window->setProperty(kPlacerCornerTriesProperty, 0);
    QTimer *timer = placerTimer(window, kPlacerCornerTimerName, kPlacerCornerIntervalMs, this, [this, window](QTimer *fired) {
        const int tries = window->property(kPlacerCornerTriesProperty).toInt() + 1;
        window->setProperty(kPlacerCornerTriesProperty, tries);
        if (!keepFrameCorner(window) && tries < kPlacerCornerTries)
            fired->start();
    });
    if (!timer->isActive())
        timer->start();
}

bool TopLevelWindowPlacer::keepFrameCorner(QWidget *window)
{
    // A window maximised, minimised or hidden is looked at again as it
    // comes back (its state changes, or Qt writes its hints as it shows it).
    if (!window->isVisible() || window->isMinimized() || window->isMaximized() || window->isFullScreen())
        return true;
    // Once Qt has placed or sized a shown window, it has the window manager
    // read the window's requests to move by the window's own corner (Static
    // gravity), as Qt sends them; the window manager reads another program's
    // request so too, which then lands off by the frame. The frame's corner
    // (NorthWest) is what such a request means.
    const std::optional<bool> byFrame = NativeWindowFrame::movesByFrameCorner(window->winId());
    if (!byFrame || *byFrame || NativeWindowFrame::windowManagerRunning() != true)
        return true;
    const auto server = NativeWindowFrame::onServer(window->winId());
    if (!server)
        return true;
    // Until the window manager holds the window in its frame and has put it
    // where Qt asked, a request of Qt's is still on its way, sent to be read
    // by the window's corner: the gravity is left as Qt wrote it till then.
    // Qt's figures alone do not tell: a report of an earlier request can
    // put them back where the server still has the window while the last
    // request waits in the window manager, which would read it by the frame
    // once the gravity is switched. The server shows the place last asked
    // for once that request is carried out. The wait counts from the
    // request, not from the latest look: looks begun anew (the window back
    // from maximised, its hints written again) do not prolong it for a
    // request the window manager dropped long ago.
    const QRect asked = window->property(kPlacerAskedProperty).toRect();
    if (asked.isValid()) {
        const qint64 askedAt = window->property(kPlacerAskedAtProperty).toLongLong();
        if (server->window != asked && placerNowMs() - askedAt < kPlacerAskedWaitMs)
            return false;
        window->setProperty(kPlacerAskedProperty, QRect());
        window->setProperty(kPlacerCarriedOutProperty, server->window == asked ? asked : QRect());
    }
    if (!server->held || !server->frame.contains(server->window) || server->window != window->geometry())
        return false;
    if (!NativeWindowFrame::readMovesByFrameCorner(window->winId()))
        return true;
    // The window manager keeps the place of the last request as it read it
    // then, by the window's own corner, and would go back to it read by the
    // frame's after a maximise (one frame's width lower): it is told the
    // place again, by the frame's corner. Only while the window is still
    // where that request put it, asked of the server afresh: a place the
    // program did not ask for (another program's move that has just landed,
    // or one the window manager is still making) is not held on to.
    const QRect carriedOut = window->property(kPlacerCarriedOutProperty).toRect();
    window->setProperty(kPlacerCarriedOutProperty, QRect());
    // A frame the window manager is still building may for a moment lie on
    // the window itself, with no margins: its place is not the frame's.
    if (const auto now = NativeWindowFrame::onServer(window->winId());
        carriedOut.isValid() && now && now->held && now->window == carriedOut
        && !FrameFit::marginsAround(now->window, now->frame).isNull())
        NativeWindowFrame::restateFramePlace(window->winId(), now->frame.topLeft());
    return true;
}

void TopLevelWindowPlacer::keepInsideLater(QWidget *window)
{
    if (window->property(kPlacerPendingProperty).toBool())
        return;
    window->setProperty(kPlacerPendingProperty, true);
    QPointer<QWidget> guarded(window);
    QTimer::singleShot(0, this, [this, guarded] {
        if (!guarded)
            return;
        guarded->setProperty(kPlacerPendingProperty, false);
        // A window mapped with the frame the window manager said it would
        // get is fitted, if at all, once the server shows it framed: Qt's
        // own figures may until then still hold the place it was mapped
        // from, and a fit by them would move it for nothing.
        if (guarded->property(kPlacerMappedFrameProperty).toRect().isValid() && m_awaitingFrame.contains(guarded))
            return;
        if (guarded->isVisible() && !guarded->isMinimized() && !guarded->isMaximized()
            && !guarded->isFullScreen())
            fitFrame(guarded, DialogSizeHelper::availableGeometryFor(guarded),
                     FrameFit::marginsAround(guarded->geometry(), guarded->frameGeometry()));
    });
}
