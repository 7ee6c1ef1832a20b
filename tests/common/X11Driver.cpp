#include "X11Driver.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QList>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> xcbReply(T *reply)
{
    return XcbReply<T>(reply, &std::free);
}

std::uint8_t xButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return 3;
    case Qt::MiddleButton:
        return 2;
    default:
        return 1;
    }
}

constexpr std::uint32_t ShiftKeysym = 0xffe1;
constexpr std::uint32_t ControlKeysym = 0xffe3;
constexpr std::uint32_t AltKeysym = 0xffe9;

xcb_atom_t x11DriverAtom(xcb_connection_t *connection, const char *name)
{
    auto reply = xcbReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The property's 32-bit values, as many as the window has of the `count`.
QList<std::uint32_t> x11DriverCardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                        xcb_atom_t type, int count)
{
    auto reply = xcbReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, std::uint32_t(count)), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const int length = xcb_get_property_value_length(reply.get()) / int(sizeof(std::uint32_t));
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return QList<std::uint32_t>(values, values + length);
}

// A message to the window manager about `window`, as EWMH's clients send it
// to the root.
void x11DriverAskManager(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, const char *type,
                         const QList<std::uint32_t> &data)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x11DriverAtom(connection, type);
    for (qsizetype i = 0; i < data.size() && i < 5; ++i)
        event.data.data32[i] = data.at(i);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}

} // namespace

X11Driver::X11Driver()
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        m_error = QStringLiteral("cannot connect to the X server named by DISPLAY");
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;

    auto extension = xcbReply(xcb_test_get_version_reply(connection, xcb_test_get_version(connection, 2, 2), nullptr));
    if (!extension) {
        xcb_disconnect(connection);
        m_error = QStringLiteral("the X server has no XTEST extension");
        return;
    }

    m_minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto mapping = xcbReply(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr));
    if (!mapping) {
        xcb_disconnect(connection);
        m_error = QStringLiteral("the X server gave no keyboard map");
        return;
    }
    m_keysymsPerKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int i = 0; i < length; ++i)
        m_keysyms.append(keysyms[i]);
    m_connection = connection;
}

X11Driver::~X11Driver()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void X11Driver::sync()
{
    if (!m_connection)
        return;
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

QRect X11Driver::windowGeometry(quintptr window)
{
    if (!m_connection || !window)
        return {};
    const auto id = xcb_window_t(window);
    auto origin = xcbReply(
        xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr));
    auto size = xcbReply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), nullptr));
    if (!origin || !size)
        return {};
    return QRect(origin->dst_x, origin->dst_y, size->width, size->height);
}

std::uint32_t X11Driver::outermost(std::uint32_t window)
{
    // Up the tree to the window whose parent is the root: the frame.
    auto outer = xcb_window_t(window);
    for (;;) {
        auto tree = xcbReply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, outer), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
            return outer;
        outer = tree->parent;
    }
}

QRect X11Driver::frameGeometry(quintptr window)
{
    if (!m_connection || !window)
        return {};
    const xcb_window_t outer = outermost(xcb_window_t(window));
    if (!outer)
        return {};
    auto size = xcbReply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, outer), nullptr));
    if (!size)
        return {};
    const int border = size->border_width;
    return QRect(size->x, size->y, size->width + 2 * border, size->height + 2 * border);
}

QMargins X11Driver::frameExtents(quintptr window)
{
    if (!m_connection || !window)
        return {};
    const QList<std::uint32_t> extents = x11DriverCardinals(
        m_connection, xcb_window_t(window), x11DriverAtom(m_connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
    if (extents.size() != 4)
        return {};
    return QMargins(int(extents.at(0)), int(extents.at(2)), int(extents.at(1)), int(extents.at(3)));
}

QRect X11Driver::visibleFrameGeometry(quintptr window)
{
    const QMargins extents = frameExtents(window);
    const QRect frame = frameGeometry(window);
    const QRect client = windowGeometry(window);
    if (extents.isNull() || frame == client)
        return frame;
    return client.marginsAdded(extents);
}

int X11Driver::windowGravity(quintptr window)
{
    if (!m_connection || !window)
        return 0;
    // WM_SIZE_HINTS: flags first, win_gravity the 18th value, there when
    // the flags have PWinGravity.
    constexpr std::uint32_t winGravityFlag = 1 << 9;
    const QList<std::uint32_t> hints =
        x11DriverCardinals(m_connection, xcb_window_t(window), XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
    if (hints.size() < 18 || !(hints.at(0) & winGravityFlag))
        return 1;
    return int(hints.at(17));
}

void X11Driver::askMoveByMessage(quintptr window, const QPoint &place)
{
    if (!m_connection || !window)
        return;
    // Gravity 0 (the window's own), x and y given, width and height not.
    x11DriverAskManager(m_connection, m_root, xcb_window_t(window), "_NET_MOVERESIZE_WINDOW",
                        {(1u << 8) | (1u << 9), std::uint32_t(place.x()), std::uint32_t(place.y())});
    sync();
}

void X11Driver::askMoveByConfigure(quintptr window, const QPoint &place)
{
    if (!m_connection || !window)
        return;
    const std::uint32_t values[] = {std::uint32_t(place.x()), std::uint32_t(place.y())};
    xcb_configure_window(m_connection, xcb_window_t(window), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void X11Driver::askMaximised(quintptr window, bool maximised)
{
    if (!m_connection || !window)
        return;
    // _NET_WM_STATE_ADD 1, _NET_WM_STATE_REMOVE 0; source 1, an application.
    x11DriverAskManager(m_connection, m_root, xcb_window_t(window), "_NET_WM_STATE",
                        {maximised ? 1u : 0u, x11DriverAtom(m_connection, "_NET_WM_STATE_MAXIMIZED_VERT"),
                         x11DriverAtom(m_connection, "_NET_WM_STATE_MAXIMIZED_HORZ"), 1u});
    sync();
}

void X11Driver::askMinimised(quintptr window)
{
    if (!m_connection || !window)
        return;
    // ICCCM 4.1.4: IconicState, 3.
    x11DriverAskManager(m_connection, m_root, xcb_window_t(window), "WM_CHANGE_STATE", {3u});
    sync();
}

void X11Driver::askActivated(quintptr window)
{
    if (!m_connection || !window)
        return;
    // Source 2, a pager (as wmctrl -a says it is), at no particular time.
    x11DriverAskManager(m_connection, m_root, xcb_window_t(window), "_NET_ACTIVE_WINDOW", {2u, XCB_CURRENT_TIME, 0u});
    sync();
}

bool X11Driver::isViewable(quintptr window)
{
    if (!m_connection || !window)
        return false;
    auto attributes = xcbReply(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, xcb_window_t(window)), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

void X11Driver::press(const QPoint &global)
{
    fake(XCB_MOTION_NOTIFY, 0, global);
    fake(XCB_BUTTON_PRESS, 1);
    sync();
}

void X11Driver::release(const QPoint &global)
{
    fake(XCB_MOTION_NOTIFY, 0, global);
    fake(XCB_BUTTON_RELEASE, 1);
    sync();
}

bool X11Driver::isStackedAbove(quintptr upper, quintptr lower)
{
    if (!m_connection || !upper || !lower)
        return false;
    const xcb_window_t upperFrame = outermost(xcb_window_t(upper));
    const xcb_window_t lowerFrame = outermost(xcb_window_t(lower));
    auto tree = xcbReply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree || !upperFrame || !lowerFrame || upperFrame == lowerFrame)
        return false;
    // The root's children, bottom first.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    int upperIndex = -1;
    int lowerIndex = -1;
    for (int i = 0; i < count; ++i) {
        if (children[i] == upperFrame)
            upperIndex = i;
        if (children[i] == lowerFrame)
            lowerIndex = i;
    }
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

void X11Driver::fake(std::uint8_t type, std::uint8_t detail, const QPoint &global)
{
    if (!m_connection)
        return;
    xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, m_root, std::int16_t(global.x()),
                        std::int16_t(global.y()), XCB_NONE);
}

void X11Driver::moveTo(const QPoint &global)
{
    fake(XCB_MOTION_NOTIFY, 0, global);
    sync();
}

void X11Driver::click(const QPoint &global, Qt::MouseButton button)
{
    fake(XCB_MOTION_NOTIFY, 0, global);
    fake(XCB_BUTTON_PRESS, xButton(button));
    fake(XCB_BUTTON_RELEASE, xButton(button));
    sync();
}

void X11Driver::wheel(const QPoint &global, int notches)
{
    fake(XCB_MOTION_NOTIFY, 0, global);
    const std::uint8_t button = notches > 0 ? 4 : 5;
    for (int i = 0; i < qAbs(notches); ++i) {
        fake(XCB_BUTTON_PRESS, button);
        fake(XCB_BUTTON_RELEASE, button);
    }
    sync();
}

bool X11Driver::strokeFor(std::uint32_t keysym, KeyStroke *stroke)
{
    if (m_keysymsPerKeycode <= 0)
        return false;
    // The unshifted column first: "a" is the key's own, "A" its shifted one.
    for (int column = 0; column < qMin(2, m_keysymsPerKeycode); ++column) {
        for (qsizetype i = column; i < m_keysyms.size(); i += m_keysymsPerKeycode) {
            if (m_keysyms.at(i) == keysym) {
                stroke->keycode = std::uint8_t(m_minKeycode + i / m_keysymsPerKeycode);
                stroke->shifted = column == 1;
                return true;
            }
        }
    }
    return false;
}

bool X11Driver::tap(std::uint32_t keysym, Qt::KeyboardModifiers modifiers)
{
    KeyStroke key;
    if (!m_connection || !strokeFor(keysym, &key)) {
        m_error = QStringLiteral("no key for keysym 0x%1").arg(keysym, 0, 16);
        return false;
    }
    if (key.shifted)
        modifiers |= Qt::ShiftModifier;
    QList<std::uint8_t> held;
    const struct
    {
        Qt::KeyboardModifier modifier;
        std::uint32_t keysym;
    } modifierKeys[] = {{Qt::ShiftModifier, ShiftKeysym}, {Qt::ControlModifier, ControlKeysym},
                        {Qt::AltModifier, AltKeysym}};
    for (const auto &entry : modifierKeys) {
        KeyStroke modifier;
        if (!(modifiers & entry.modifier))
            continue;
        if (!strokeFor(entry.keysym, &modifier)) {
            m_error = QStringLiteral("no key for modifier keysym 0x%1").arg(entry.keysym, 0, 16);
            return false;
        }
        fake(XCB_KEY_PRESS, modifier.keycode);
        held.prepend(modifier.keycode);
    }
    fake(XCB_KEY_PRESS, key.keycode);
    fake(XCB_KEY_RELEASE, key.keycode);
    for (std::uint8_t keycode : held)
        fake(XCB_KEY_RELEASE, keycode);
    sync();
    return true;
}

bool X11Driver::type(const QString &text)
{
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 || code > 0x7e) {
            m_error = QStringLiteral("cannot type U+%1").arg(int(code), 4, 16, QLatin1Char('0'));
            return false;
        }
        // Printable Latin-1 keysyms are the characters' own codes.
        if (!tap(code))
            return false;
    }
    return true;
}

QList<QRect> X11Driver::viewablePopupGeometries()
{
    QList<QRect> found;
    if (!m_connection)
        return found;
    auto tree = xcbReply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    QList<xcb_get_window_attributes_cookie_t> attributeCookies;
    QList<xcb_get_geometry_cookie_t> geometryCookies;
    for (int i = 0; i < count; ++i) {
        attributeCookies.append(xcb_get_window_attributes(m_connection, children[i]));
        geometryCookies.append(xcb_get_geometry(m_connection, children[i]));
    }
    auto screen = xcbReply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
    const QRect screenRect = screen ? QRect(0, 0, screen->width, screen->height) : QRect();
    for (int i = 0; i < count; ++i) {
        auto attributes =
            xcbReply(xcb_get_window_attributes_reply(m_connection, attributeCookies.at(i), nullptr));
        auto geometry = xcbReply(xcb_get_geometry_reply(m_connection, geometryCookies.at(i), nullptr));
        if (!attributes || !geometry || !attributes->override_redirect
            || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const QRect rect(geometry->x, geometry->y, geometry->width, geometry->height);
        // The window manager's own check window sits off the screen.
        if (rect.intersects(screenRect))
            found.append(rect);
    }
    return found;
}

int X11Driver::viewablePopupCount()
{
    return int(viewablePopupGeometries().size());
}
