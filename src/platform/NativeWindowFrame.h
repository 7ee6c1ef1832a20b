#pragma once

#include <QMargins>
#include <QPoint>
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
    // The window manager's frame holding it as the user sees it, its border
    // included; the window itself while no frame holds it. Where the window
    // manager publishes the frame it draws (_NET_FRAME_EXTENTS), that frame:
    // its frame window may reach further, by borders nobody sees (metacity
    // and GNOME's window manager grab the pointer there).
    QRect frame;
    // Whether a window manager's frame window holds the window (it has
    // taken the window in, drawn frame or not).
    bool held = false;
};

// Nothing when the platform is not X11 or the server cannot say (the
// window not created, or gone).
std::optional<Placement> onServer(quintptr windowId);

// Tells the program's own windowing (Qt) that the window is at `window`
// (the client area, in screen coordinates), as a window manager tells a
// window it moved: an event sent to the window, no request to move it. The
// window stays where it is on the screen, and the window manager reads the
// window's later requests as before (a move through Qt would change how).
// False when the platform is not X11 or nothing could be sent.
bool announcePlace(quintptr windowId, const QRect &window);

// Whether the window manager reads the window's requests to move by its
// frame's corner (WM_NORMAL_HINTS' gravity NorthWest, X's default when the
// hints name none), as it reads another program's request to move the
// window; false when by the window's own corner (Static) or another point.
// Nothing when the platform is not X11 or the server cannot say.
std::optional<bool> movesByFrameCorner(quintptr windowId);

// Has the window manager read the window's later requests to move by the
// frame's corner: only the gravity in WM_NORMAL_HINTS changes, nothing is
// asked to move. A request already on its way is read as it was sent only
// if the window manager has taken it: call this once it has. False when
// the platform is not X11, the window has no hints yet or nothing could be
// written.
bool readMovesByFrameCorner(quintptr windowId);

// Asks the window manager to keep the window's frame where it is, its
// corner at `frameCorner`, read by the frame's corner: a window manager
// keeps the place it was last asked for, as it was read then, and goes back
// to it after a round trip of its own (maximised and restored); a place
// asked by the window's own corner would be read anew by the frame's. Call
// it once movesByFrameCorner() holds. False when the platform is not X11
// or nothing could be sent.
bool restateFramePlace(quintptr windowId, const QPoint &frameCorner);

// The frame the window manager will put around the window, asked before the
// window is first shown (_NET_REQUEST_FRAME_EXTENTS: the window manager
// works it out from the window's type and hints, and publishes it on the
// window, as it does once it frames it). Waits for the answer at most
// `waitMs` (the window manager is a local process that answers at once, but
// a busy one may not): the window is placed with the frame it will really
// have, instead of fitted again once framed, a move that another program's
// move of the window may cross. Nothing when the platform is not X11, the
// window manager does not say it answers, or no answer came in time (a
// window manager that let one request go unanswered is not asked again).
std::optional<QMargins> expectedFrame(quintptr windowId, int waitMs);

// Whether a window manager runs on the display (one that says so, as
// EWMH's check window does); nothing when the platform is not X11.
std::optional<bool> windowManagerRunning();

} // namespace NativeWindowFrame
