#include "platform/NativeWindowFrame.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QThread>

#if defined(PELMORA_HAVE_XCB) && QT_CONFIG(xcb)
#define PELMORA_NATIVE_FRAME_X11 1
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace {
#ifdef PELMORA_NATIVE_FRAME_X11
template <typename T>
using NativeFrameReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
NativeFrameReply<T> nativeFrameReply(T *reply)
{
    return NativeFrameReply<T>(reply, &std::free);
}

xcb_connection_t *nativeFrameConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atom of that name; none when no client has made it yet.
xcb_atom_t nativeFrameAtom(xcb_connection_t *connection, const char *name)
{
    auto reply = nativeFrameReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first `count` 32-bit values of a property of the window; empty when
// it has fewer or none.
QList<std::uint32_t> nativeFrameCardinals(xcb_connection_t *connection, xcb_window_t window, const char *name,
                                          xcb_atom_t type, int count)
{
    const xcb_atom_t atom = nativeFrameAtom(connection, name);
    if (atom == XCB_ATOM_NONE)
        return {};
    auto reply = nativeFrameReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, type, 0, std::uint32_t(count)), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < int(count * sizeof(std::uint32_t)))
        return {};
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return QList<std::uint32_t>(values, values + count);
}

// The frame the window manager draws around the window, as it publishes it
// (left, right, top, bottom); none when it does not.
QMargins nativeFrameExtents(xcb_connection_t *connection, xcb_window_t window)
{
    const QList<std::uint32_t> extents =
        nativeFrameCardinals(connection, window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4);
    if (extents.size() != 4)
        return {};
    // No window manager draws a frame a screen wide: larger numbers are no
    // frame's.
    constexpr std::uint32_t widest = 1 << 14;
    for (const std::uint32_t side : extents) {
        if (side > widest)
            return {};
    }
    return QMargins(int(extents.at(0)), int(extents.at(2)), int(extents.at(1)), int(extents.at(3)));
}

std::optional<NativeWindowFrame::Placement> nativeFrameOnX11(quintptr windowId)
{
    xcb_connection_t *connection = nativeFrameConnection();
    if (!connection || !windowId)
        return std::nullopt;
    const auto window = xcb_window_t(windowId);
    auto size = nativeFrameReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!size)
        return std::nullopt;
    const xcb_window_t root = size->root;
    auto origin = nativeFrameReply(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
    if (!origin)
        return std::nullopt;
    NativeWindowFrame::Placement placement;
    placement.window = QRect(origin->dst_x, origin->dst_y, size->width, size->height);
    // Up the tree to the window whose parent is the root: the frame.
    xcb_window_t outer = window;
    for (;;) {
        auto tree = nativeFrameReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, outer), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            break;
        outer = tree->parent;
    }
    if (outer == window) {
        placement.frame = placement.window;
        return placement;
    }
    placement.held = true;
    auto frame = nativeFrameReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, outer), nullptr));
    if (!frame)
        return std::nullopt;
    const int border = frame->border_width;
    placement.frame = QRect(frame->x, frame->y, frame->width + 2 * border, frame->height + 2 * border);
    // Once the frame holds the window, the part of it the user sees, where
    // the window manager says which that is.
    const QMargins drawn = nativeFrameExtents(connection, window);
    if (!drawn.isNull() && placement.frame.contains(placement.window))
        placement.frame = placement.window.marginsAdded(drawn);
    return placement;
}

// WM_NORMAL_HINTS as ICCCM 4.1.2.3 lays it out: 18 32-bit fields, the flags
// first and the window gravity last.
constexpr int kNativeHintsFields = 18;
constexpr int kNativeHintsGravityField = 17;
constexpr std::uint32_t kNativeHintsGravityFlag = 1u << 9;

QList<std::uint32_t> nativeFrameNormalHints(xcb_connection_t *connection, xcb_window_t window)
{
    auto reply = nativeFrameReply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kNativeHintsFields),
        nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WM_SIZE_HINTS)
        return {};
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(std::uint32_t));
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return QList<std::uint32_t>(values, values + count);
}

std::optional<bool> nativeFrameMovesByCorner(quintptr windowId)
{
    xcb_connection_t *connection = nativeFrameConnection();
    if (!connection || !windowId)
        return std::nullopt;
    const QList<std::uint32_t> hints = nativeFrameNormalHints(connection, xcb_window_t(windowId));
    if (hints.isEmpty())
        return std::nullopt;
    if (hints.size() < kNativeHintsFields || !(hints.first() & kNativeHintsGravityFlag))
        return true;
    return hints.at(kNativeHintsGravityField) == XCB_GRAVITY_NORTH_WEST;
}

bool nativeFrameReadMovesByCorner(quintptr windowId)
{
    xcb_connection_t *connection = nativeFrameConnection();
    if (!connection || !windowId)
        return false;
    QList<std::uint32_t> hints = nativeFrameNormalHints(connection, xcb_window_t(windowId));
    if (hints.isEmpty())
        return false;
    // Older clients wrote shorter hints; the fields they lack read as none.
    hints.resize(kNativeHintsFields, 0);
    hints[0] |= kNativeHintsGravityFlag;
    hints[kNativeHintsGravityField] = XCB_GRAVITY_NORTH_WEST;
    const xcb_void_cookie_t written =
        xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(windowId), XCB_ATOM_WM_NORMAL_HINTS,
                                    XCB_ATOM_WM_SIZE_HINTS, 32, std::uint32_t(hints.size()), hints.constData());
    auto error = nativeFrameReply(xcb_request_check(connection, written));
    return !error;
}

bool nativeFrameRestate(quintptr windowId, const QPoint &frameCorner)
{
    xcb_connection_t *connection = nativeFrameConnection();
    if (!connection || !windowId)
        return false;
    // A ConfigureRequest of the window's place alone, as the window asks to
    // move (the window manager reads it by the gravity the hints name).
    const std::uint32_t values[] = {std::uint32_t(std::int32_t(frameCorner.x())),
                                    std::uint32_t(std::int32_t(frameCorner.y()))};
    const xcb_void_cookie_t asked = xcb_configure_window_checked(
        connection, xcb_window_t(windowId), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    auto error = nativeFrameReply(xcb_request_check(connection, asked));
    return !error;
}

bool nativeFrameAnnounce(quintptr windowId, const QRect &place)
{
    xcb_connection_t *connection = nativeFrameConnection();
    if (!connection || !windowId || !place.isValid())
        return false;
    // What a window manager sends a window it moved without resizing it
    // (ICCCM 4.1.5): a synthetic ConfigureNotify in root coordinates, which
    // Qt takes as the window's place as it is.
    xcb_configure_notify_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = xcb_window_t(windowId);
    event.window = xcb_window_t(windowId);
    event.above_sibling = XCB_WINDOW_NONE;
    event.x = std::int16_t(place.x());
    event.y = std::int16_t(place.y());
    event.width = std::uint16_t(place.width());
    event.height = std::uint16_t(place.height());
    event.border_width = 0;
    event.override_redirect = 0;
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, xcb_window_t(windowId),
                                                          XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                                          reinterpret_cast<const char *>(&event));
    auto error = nativeFrameReply(xcb_request_check(connection, sent));
    return !error;
}

// Whether the window manager names the atom among those it supports
// (_NET_SUPPORTED on the root).
bool nativeFrameManagerSupports(xcb_connection_t *connection, xcb_window_t root, const char *name)
{
    const xcb_atom_t wanted = nativeFrameAtom(connection, name);
    const xcb_atom_t supported = nativeFrameAtom(connection, "_NET_SUPPORTED");
    if (wanted == XCB_ATOM_NONE || supported == XCB_ATOM_NONE)
        return false;
    // Window managers name a few hundred atoms at most.
    constexpr std::uint32_t mostAtoms = 4096;
    auto reply = nativeFrameReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, mostAtoms), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

std::optional<QMargins> nativeFrameExpected(quintptr windowId, int waitMs)
{
    xcb_connection_t *connection = nativeFrameConnection();
    if (!connection || !windowId)
        return std::nullopt;
    const auto window = xcb_window_t(windowId);
    auto size = nativeFrameReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!size || !nativeFrameManagerSupports(connection, size->root, "_NET_REQUEST_FRAME_EXTENTS"))
        return std::nullopt;
    // A window manager may name the request and still answer it only for
    // windows it already handles (fluxbox): one that let a request go
    // unanswered is not waited for again while it runs (it is told by its
    // check window).
    static std::uint32_t silentManager = XCB_WINDOW_NONE;
    const QList<std::uint32_t> manager =
        nativeFrameCardinals(connection, size->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1);
    if (manager.isEmpty() || manager.first() == XCB_WINDOW_NONE || manager.first() == silentManager)
        return std::nullopt;
    const xcb_atom_t extents = nativeFrameAtom(connection, "_NET_FRAME_EXTENTS");
    const xcb_atom_t request = nativeFrameAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE || request == XCB_ATOM_NONE)
        return std::nullopt;
    // A frame published earlier (the window shown before and hidden) is not
    // taken for the answer.
    xcb_delete_property(connection, window, extents);
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = request;
    xcb_send_event(connection, 0, size->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
    // Each look is a round trip to the server; between looks the window
    // manager gets the time to answer.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        auto reply = nativeFrameReply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL
            && xcb_get_property_value_length(reply.get()) >= int(4 * sizeof(std::uint32_t)))
            return nativeFrameExtents(connection, window);
        if (deadline.hasExpired()) {
            silentManager = manager.first();
            return std::nullopt;
        }
        QThread::usleep(500);
    }
}

bool nativeFrameManagerRunning()
{
    xcb_connection_t *connection = nativeFrameConnection();
    if (!connection)
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    // EWMH: the root names a check window, and the check window names
    // itself; a name left behind by a manager that has gone names a window
    // that is gone too.
    const QList<std::uint32_t> check =
        nativeFrameCardinals(connection, screen->root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1);
    if (check.isEmpty() || check.first() == XCB_WINDOW_NONE)
        return false;
    const QList<std::uint32_t> itself =
        nativeFrameCardinals(connection, xcb_window_t(check.first()), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1);
    return !itself.isEmpty() && itself.first() == check.first();
}
#endif
} // namespace

std::optional<NativeWindowFrame::Placement> NativeWindowFrame::onServer(quintptr windowId)
{
#ifdef PELMORA_NATIVE_FRAME_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return nativeFrameOnX11(windowId);
#else
    Q_UNUSED(windowId)
#endif
    return std::nullopt;
}

bool NativeWindowFrame::announcePlace(quintptr windowId, const QRect &window)
{
#ifdef PELMORA_NATIVE_FRAME_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return nativeFrameAnnounce(windowId, window);
#else
    Q_UNUSED(windowId)
    Q_UNUSED(window)
#endif
    return false;
}

std::optional<bool> NativeWindowFrame::movesByFrameCorner(quintptr windowId)
{
#ifdef PELMORA_NATIVE_FRAME_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return nativeFrameMovesByCorner(windowId);
#else
    Q_UNUSED(windowId)
#endif
    return std::nullopt;
}

bool NativeWindowFrame::readMovesByFrameCorner(quintptr windowId)
{
#ifdef PELMORA_NATIVE_FRAME_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return nativeFrameReadMovesByCorner(windowId);
#else
    Q_UNUSED(windowId)
#endif
    return false;
}

bool NativeWindowFrame::restateFramePlace(quintptr windowId, const QPoint &frameCorner)
{
#ifdef PELMORA_NATIVE_FRAME_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return nativeFrameRestate(windowId, frameCorner);
#else
    Q_UNUSED(windowId)
    Q_UNUSED(frameCorner)
#endif
    return false;
}

std::optional<QMargins> NativeWindowFrame::expectedFrame(quintptr windowId, int waitMs)
{
#ifdef PELMORA_NATIVE_FRAME_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return nativeFrameExpected(windowId, waitMs);
#else
    Q_UNUSED(windowId)
    Q_UNUSED(waitMs)
#endif
    return std::nullopt;
}

std::optional<bool> NativeWindowFrame::windowManagerRunning()
{
#ifdef PELMORA_NATIVE_FRAME_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return nativeFrameManagerRunning();
#endif
    return std::nullopt;
}
