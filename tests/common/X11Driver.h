#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>

#include <cstdint>

struct xcb_connection_t;

// Real input for tests on a real X server, and questions about what the
// server shows. It has a connection of its own to $DISPLAY: input goes
// through the XTEST extension, so it reaches the program exactly as a
// user's keys and clicks do (the window manager and pointer grabs see it
// first), and every call ends with a round trip, so the server has handled
// it when the call returns.
class X11Driver
{
public:
    X11Driver();
    ~X11Driver();
    X11Driver(const X11Driver &) = delete;
    X11Driver &operator=(const X11Driver &) = delete;

    bool isOpen() const { return m_connection != nullptr; }
    QString error() const { return m_error; }

    // Pointer, in global (root window) coordinates.
    void moveTo(const QPoint &global);
    void click(const QPoint &global, Qt::MouseButton button = Qt::LeftButton);
    // Turns the wheel by `notches` at `global` (negative: towards the user,
    // the page moves down), one click of X buttons 4/5 each, as a mouse
    // wheel does.
    void wheel(const QPoint &global, int notches);

    // One key with modifiers held (Shift, Control, Alt); keysym as X names it
    // (e.g. 0xff1b Escape). False when the keyboard map has no such key.
    bool tap(std::uint32_t keysym, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types printable ASCII text key by key.
    bool type(const QString &text);

    // Top-level windows the server shows now (mapped and viewable) that no
    // window manager handles: popup menus, tool tips, combo lists.
    int viewablePopupCount();
    QList<QRect> viewablePopupGeometries();
    // Waits until the server has handled everything sent so far.
    void sync();
    // Where the server has a window now and how large, in root coordinates
    // (null when it cannot say): while the window manager still moves or
    // resizes a window, Qt may already report where it is going.
    QRect windowGeometry(quintptr window);
    // The window's frame on the server: the window manager's frame around
    // it (the child of the root that holds it, its border included), or the
    // window itself while no frame holds it; null when it cannot say.
    QRect frameGeometry(quintptr window);
    // The frame the window manager says it draws around the window
    // (_NET_FRAME_EXTENTS); none when it says nothing.
    QMargins frameExtents(quintptr window);
    // The frame as the user sees it: the window and the frame the window
    // manager says it draws around it; frameGeometry() when it says nothing
    // (metacity's frame window reaches further, by borders nobody sees).
    QRect visibleFrameGeometry(quintptr window);
    // The gravity by which the window manager reads the window's requests
    // to move (WM_NORMAL_HINTS' win_gravity: 1 the frame's corner, 10 the
    // window's own); 1, X's default, when the hints name none; 0 when the
    // server cannot say.
    int windowGravity(quintptr window);
    // Asks the window manager to move the window, as another program does:
    // _NET_MOVERESIZE_WINDOW with the window's own gravity (as wmctrl -e
    // 0,x,y,-1,-1 sends it), or a ConfigureRequest of the window's place
    // (as xdotool windowmove, XMoveWindow, makes it).
    void askMoveByMessage(quintptr window, const QPoint &place);
    void askMoveByConfigure(quintptr window, const QPoint &place);
    // Asks the window manager, as a pager or wmctrl does, to maximise the
    // window both ways or to give it back its size (_NET_WM_STATE), to
    // minimise it (WM_CHANGE_STATE, as xdotool windowminimize), or to
    // activate it, bringing it back from minimised (_NET_ACTIVE_WINDOW).
    void askMaximised(quintptr window, bool maximised);
    void askMinimised(quintptr window);
    void askActivated(quintptr window);
    // Whether the server shows the window now (mapped and viewable).
    bool isViewable(quintptr window);
    // The left button pressed or released at `global` (a drag is a press,
    // moves and a release).
    void press(const QPoint &global);
    void release(const QPoint &global);

    // Whether the server shows `upper` above `lower`: the frame holding
    // `upper` comes later among the root's children, which the server keeps
    // in stacking order (the window manager's list may lag behind it).
    bool isStackedAbove(quintptr upper, quintptr lower);

    static constexpr std::uint32_t Escape = 0xff1b;
    static constexpr std::uint32_t Return = 0xff0d;
    static constexpr std::uint32_t Left = 0xff51;
    static constexpr std::uint32_t Up = 0xff52;
    static constexpr std::uint32_t Right = 0xff53;
    static constexpr std::uint32_t Down = 0xff54;
    static constexpr std::uint32_t Menu = 0xff67;
    static constexpr std::uint32_t F2 = 0xffbf;
    static constexpr std::uint32_t F10 = 0xffc7;
    static constexpr std::uint32_t Tab = 0xff09;

private:
    struct KeyStroke
    {
        std::uint8_t keycode = 0;
        bool shifted = false;
    };
    bool strokeFor(std::uint32_t keysym, KeyStroke *stroke);
    // The child of the root that holds `window` (its frame, or the window
    // itself while no frame holds it); 0 when the server cannot say.
    std::uint32_t outermost(std::uint32_t window);
    void fake(std::uint8_t type, std::uint8_t detail, const QPoint &global = QPoint());

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_minKeycode = 0;
    int m_keysymsPerKeycode = 0;
    QList<std::uint32_t> m_keysyms;
    QString m_error;
};
