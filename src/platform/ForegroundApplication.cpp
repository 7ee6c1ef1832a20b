#include "platform/ForegroundApplication.h"

#include "platform/NativePath.h"

#include <QGuiApplication>

#include <climits>
#include <unistd.h>

#if defined(PELMORA_HAVE_XCB) && QT_CONFIG(xcb)
#define PELMORA_FOREGROUND_X11 1
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace {
#ifdef PELMORA_FOREGROUND_X11
xcb_atom_t foregroundAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// One 32-bit value of a window property; false when absent.
bool foregroundCardinal(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                        quint32 *value)
{
    if (property == XCB_ATOM_NONE)
        return false;
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, type, 0, 1);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return false;
    const bool ok = reply->format == 32 && xcb_get_property_value_length(reply) >= 4;
    if (ok)
        *value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return ok;
}

qint64 foregroundX11Pid()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return 0;
    xcb_connection_t *connection = x11->connection();
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return 0;
    quint32 active = 0;
    if (!foregroundCardinal(connection, screens.data->root, foregroundAtom(connection, "_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, &active)
        || active == 0)
        return 0;
    quint32 pid = 0;
    if (!foregroundCardinal(connection, active, foregroundAtom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, &pid))
        return 0;
    return pid;
}
#else
qint64 foregroundX11Pid()
{
    return 0;
}
#endif
} // namespace

QString ForegroundApplication::executableOfProcess(qint64 pid, const QString &procRoot)
{
    if (pid <= 0)
        return QString();
    const QByteArray link = NativePath::encode(procRoot + QLatin1Char('/') + QString::number(pid)
                                               + QStringLiteral("/exe"));
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof(buffer));
    if (length <= 0 || length >= ssize_t(sizeof(buffer)))
        return QString();
    QByteArray target(buffer, length);
    static const QByteArray deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return NativePath::decode(target);
}

QString ForegroundApplication::activeApplication()
{
    if (qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive)
        return QStringLiteral("Pelmora");
    const qint64 pid = foregroundX11Pid();
    if (pid <= 0)
        return QString();
    if (pid == qint64(::getpid()))
        return QStringLiteral("Pelmora");
    return executableOfProcess(pid);
}
