#pragma once

#include <QRect>
#include <QtGlobal>

#include <optional>

// Where the window system has a top-level window now, and the window
// manager's frame around it, in screen coordinates. On X11 the server is
// asked: Qt hears of a window manager's moves through events it handles
// later, and meanwhile may still report a place the window has left or a
// frame the window manager has not finished. Linux layer; nothing elsewhere.
namespace NativeWindowFrame {

struct Placement
{
    // The window itself (the client area).
    QRect window;
    // The window manager's frame holding it, its border included; the
    // window itself while no frame holds it.
    QRect frame;
};

// Nothing when the platform is not X11 or the server cannot say (the
// window not created, or gone).
std::optional<Placement> onServer(quintptr windowId);

} // namespace NativeWindowFrame
