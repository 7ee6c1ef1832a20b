#include "X11TestServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int StartTimeoutMs = 60000;

X11TestServer *g_runningServer = nullptr;

QString tailOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    return QString::fromLocal8Bit(bytes.right(2000)).trimmed();
}

// Starts argv[0] with its output in logPath. keepFd stays open in the child
// (the server's display pipe); everything else the child gets is the usual
// inherited set. The child ends with this process (a crashed test leaves no
// server behind) and ignores SIGPIPE.
pid_t spawnLogged(const std::vector<QByteArray> &arguments, const QString &logPath, int keepFd, QString *error)
{
    const QByteArray logName = QFile::encodeName(logPath);
    const int log = ::open(logName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || devNull < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(logPath, QString::fromLocal8Bit(std::strerror(errno)));
        if (log >= 0)
            ::close(log);
        if (devNull >= 0)
            ::close(devNull);
        return -1;
    }
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(126);
        ::signal(SIGPIPE, SIG_IGN);
        ::dup2(devNull, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        if (keepFd >= 0)
            ::fcntl(keepFd, F_SETFD, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    const int forkErrno = errno;
    ::close(log);
    ::close(devNull);
    if (pid < 0)
        *error = QStringLiteral("cannot start %1: %2")
                     .arg(QString::fromLocal8Bit(arguments.front()), QString::fromLocal8Bit(std::strerror(forkErrno)));
    return pid;
}

// True when the child has ended (and is reaped).
bool hasEnded(pid_t pid, int *status = nullptr)
{
    int s = 0;
    const pid_t r = ::waitpid(pid, &s, WNOHANG);
    if (status)
        *status = s;
    return r == pid || (r < 0 && errno == ECHILD);
}

void endChild(pid_t pid)
{
    if (pid <= 0)
        return;
    if (hasEnded(pid))
        return;
    ::kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (hasEnded(pid))
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

QString describeEnd(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return QStringLiteral("exit code 127: not installed? scripts/setup.sh installs it");
    if (WIFEXITED(status))
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}

} // namespace

X11TestServer::~X11TestServer()
{
    stop();
}

X11TestServer *X11TestServer::running()
{
    return g_runningServer;
}

QSize X11TestServer::screenSizeFromEnvironment()
{
    const QString text = QString::fromLocal8Bit(qgetenv("PELMORA_X11_SCREEN")).trimmed();
    static const QRegularExpression pattern(QStringLiteral("^(\\d{3,5})x(\\d{3,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch())
        return QSize(match.captured(1).toInt(), match.captured(2).toInt());
    return QSize(1366, 768);
}

bool X11TestServer::start(const QSize &screenSize, const QString &logFolder, QString *error)
{
    QString failure;
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot make a pipe for Xvfb: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_logFolder = logFolder;
    m_serverLog = logFolder + QStringLiteral("/xvfb.log");
    const QByteArray screen = QStringLiteral("%1x%2x24").arg(screenSize.width()).arg(screenSize.height()).toLatin1();
    m_serverPid = spawnLogged({"Xvfb", "-displayfd", QByteArray::number(fds[1]), "-screen", "0", screen,
                               "-nolisten", "tcp", "-noreset"},
                              m_serverLog, fds[1], &failure);
    ::close(fds[1]);
    if (m_serverPid < 0) {
        ::close(fds[0]);
        *error = failure;
        return false;
    }

    // The server writes its display number once it accepts connections.
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n')) {
        const int left = int(StartTimeoutMs - clock.elapsed());
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = left > 0 ? ::poll(&pfd, 1, left) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[32];
        const ssize_t got = ready > 0 ? ::read(fds[0], buffer, sizeof buffer) : 0;
        if (got <= 0) {
            ::close(fds[0]);
            // End of the pipe: the server has gone (give it a moment to be
            // reaped) or never wrote in time.
            int status = 0;
            bool ended = false;
            QElapsedTimer reap;
            reap.start();
            while (!(ended = hasEnded(m_serverPid, &status)) && got == 0 && ready > 0 && reap.elapsed() < 5000)
                ::usleep(10000);
            *error = ended ? QStringLiteral("Xvfb ended (%1) before it named its display: %2")
                                 .arg(describeEnd(status), tailOf(m_serverLog))
                           : QStringLiteral("Xvfb named no display within %1 s: %2")
                                 .arg(StartTimeoutMs / 1000)
                                 .arg(tailOf(m_serverLog));
            if (ended)
                m_serverPid = -1;
            stop();
            return false;
        }
        number.append(buffer, got);
    }
    ::close(fds[0]);
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    qputenv("DISPLAY", m_display.toLatin1());
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XAUTHORITY");
    qputenv("QT_QPA_PLATFORM", "xcb");

    if (!startWindowManager(WindowManager::Openbox, error)) {
        stop();
        return false;
    }
    g_runningServer = this;
    return true;
}

bool X11TestServer::useWindowManager(WindowManager manager, QString *error)
{
    if (manager == m_manager && (manager == WindowManager::None || m_managerPid > 0))
        return true;
    endChild(m_managerPid);
    m_managerPid = -1;
    m_manager = WindowManager::None;
    return startWindowManager(manager, error);
}

bool X11TestServer::startWindowManager(WindowManager manager, QString *error)
{
    if (manager == WindowManager::None)
        return true;
    QString failure;
    // Fluxbox keeps its settings under $HOME, which is the test's own.
    const std::vector<QByteArray> command = manager == WindowManager::Openbox    ? std::vector<QByteArray>{"openbox", "--sm-disable"}
                                            : manager == WindowManager::Metacity ? std::vector<QByteArray>{"metacity", "--replace"}
                                                                                 : std::vector<QByteArray>{"fluxbox"};
    const QString name = QString::fromLatin1(command.front());
    m_managerLog = m_logFolder + QLatin1Char('/') + name + QStringLiteral(".log");
    m_managerPid = spawnLogged(command, m_managerLog, -1, &failure);
    if (m_managerPid < 0) {
        *error = failure;
        return false;
    }
    if (!waitForWindowManager(name, error)) {
        endChild(m_managerPid);
        m_managerPid = -1;
        return false;
    }
    m_manager = manager;
    return true;
}

// The manager is running once it has put its check window on the root
// window (_NET_SUPPORTING_WM_CHECK), and the check window names itself (a
// name left on the root by a manager that has gone names a window that is
// gone): from then on it manages new windows.
bool X11TestServer::waitForWindowManager(const QString &managerName, QString *error)
{
    const QByteArray name = m_display.toLatin1();
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(name.constData(), &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        *error = QStringLiteral("cannot connect to the test X server %1").arg(m_display);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    static const char atomName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atomReply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof atomName - 1, atomName), nullptr);
    const xcb_atom_t atom = atomReply ? atomReply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atomReply);

    bool running = false;
    QElapsedTimer clock;
    clock.start();
    const auto checkWindowOf = [connection, atom](xcb_window_t window) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t named = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            named = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        std::free(reply);
        return named;
    };
    while (!running && clock.elapsed() < StartTimeoutMs) {
        const xcb_window_t check = checkWindowOf(root);
        running = check != XCB_WINDOW_NONE && checkWindowOf(check) == check;
        if (running)
            break;
        int status = 0;
        if (hasEnded(m_managerPid, &status)) {
            m_managerPid = -1;
            xcb_disconnect(connection);
            *error = QStringLiteral("%1 ended (%2) on %3: %4")
                         .arg(managerName, describeEnd(status), m_display, tailOf(m_managerLog));
            return false;
        }
        ::usleep(20000);
    }
    xcb_disconnect(connection);
    if (!running)
        *error = QStringLiteral("%1 did not take over %2 within %3 s: %4")
                     .arg(managerName, m_display, QString::number(StartTimeoutMs / 1000), tailOf(m_managerLog));
    return running;
}

void X11TestServer::stop()
{
    if (g_runningServer == this)
        g_runningServer = nullptr;
    endChild(m_managerPid);
    m_managerPid = -1;
    m_manager = WindowManager::None;
    endChild(m_serverPid);
    m_serverPid = -1;
}
