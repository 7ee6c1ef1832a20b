#include "platform/NativeWindowFrame.h"

#include <QGuiApplication>

#if defined(PELMORA_HAVE_XCB) && QT_CONFIG(xcb)
#define PELMORA_NATIVE_FRAME_X11 1
#include <cstdlib>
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

std::optional<NativeWindowFrame::Placement> nativeFrameOnX11(quintptr windowId)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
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
    auto frame = nativeFrameReply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, outer), nullptr));
    if (!frame)
        return std::nullopt;
    const int border = frame->border_width;
    placement.frame = QRect(frame->x, frame->y, frame->width + 2 * border, frame->height + 2 * border);
    return placement;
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
