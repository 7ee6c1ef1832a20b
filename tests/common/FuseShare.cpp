#include "FuseShare.h"

#include "platform/NativePath.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace PelmoraTest {

namespace {

// How long stop() waits to see the daemon stopped; it takes a moment even
// beside a full load.
constexpr int StopSeenMs = 10000;

// The table writes a space, tab, newline or backslash in a path as \ooo.
QByteArray escapedForMountTable(const QByteArray &path)
{
    QByteArray out;
    for (const char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
            out += '\\' + QByteArray::number(int(static_cast<unsigned char>(c)), 8).rightJustified(3, '0');
        else
            out += c;
    }
    return out;
}

bool mountedAt(const QByteArray &mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = escapedForMountTable(mountPoint);
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4) == wanted)
            return true;
    }
    return false;
}

} // namespace

FuseShare::~FuseShare()
{
    unmount();
}

bool FuseShare::mount(const QString &source, const QString &mountPoint, QString *why)
{
    const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
    if (bindfs.isEmpty()) {
        *why = QStringLiteral("bindfs is not installed (scripts/setup.sh installs it)");
        return false;
    }
    m_delayMs = -1;
    m_source = source;
    return start(bindfs, {QStringLiteral("-f"), source, mountPoint}, mountPoint, why);
}

bool FuseShare::mountSlow(const QString &source, const QString &mountPoint, int delayMs, QString *why)
{
    const QString daemon = QStringLiteral(PELMORA_BUILD_DIR "/tests/pelmora_slow_share");
    m_delayMs = delayMs;
    m_source = source;
    return start(daemon, {source, mountPoint, QString::number(delayMs)}, mountPoint, why);
}

bool FuseShare::start(const QString &program, const QStringList &arguments, const QString &mountPoint, QString *why)
{
    const QByteArray executable = NativePath::encode(program);
    QList<QByteArray> encoded;
    for (const QString &argument : arguments)
        encoded.append(NativePath::encode(argument));
    std::vector<char *> argv;
    const QByteArray name = NativePath::encode(program.section(QLatin1Char('/'), -1));
    argv.push_back(const_cast<char *>(name.constData()));
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray mountAt = NativePath::encode(mountPoint);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        *why = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (child == 0) {
        // Ends with the test, even while stopped.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // A session of its own: a signal meant for the test's process group
        // or terminal (Ctrl+C, a hang-up, a wrapper ending its group) would
        // end the daemon quietly (bindfs unmounts on SIGINT, SIGHUP and
        // SIGTERM), and a share meant to be stopped would answer every call
        // with ENOTCONN instead of waiting.
        ::setsid();
        ::signal(SIGPIPE, SIG_IGN);
        ::execv(executable.constData(), argv.data());
        ::_exit(127);
    }
    m_pid = child;
    m_mountPoint = mountPoint;
    const QString daemon = QString::fromLocal8Bit(name);
    const QDeadlineTimer deadline(20000);
    while (!mountedAt(mountAt)) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            *why = QStringLiteral("%1 ended before mounting (status %2)").arg(daemon, QString::number(status));
            return false;
        }
        if (deadline.hasExpired()) {
            *why = QStringLiteral("%1 did not mount in 20 s").arg(daemon);
            unmount();
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

QString FuseShare::daemonState() const
{
    if (m_pid <= 0)
        return m_deadMountPoint.isEmpty() ? QStringLiteral("not started") : QStringLiteral("killed by the test");
    // Looked at without reaping it: the fields after the command name,
    // the state first and the status a wait would give last.
    QFile file(QStringLiteral("/proc/%1/stat").arg(m_pid));
    const QByteArray stat = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const qsizetype close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : stat.mid(close + 2).trimmed().split(' ');
    if (fields.isEmpty())
        return QStringLiteral("gone");
    const QByteArray state = fields.first();
    if (state == "T" || state == "t")
        return QStringLiteral("stopped");
    if (state != "Z")
        return QStringLiteral("running");
    const int status = fields.constLast().toInt();
    if (WIFSIGNALED(status))
        return QStringLiteral("ended by signal %1").arg(WTERMSIG(status));
    return QStringLiteral("ended with status %1 (its mount ended, or it was asked to end)").arg(WEXITSTATUS(status));
}

bool FuseShare::stop()
{
    if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0)
        return false;
    m_stopped = true;
    // Stopped once the kernel shows it so; a daemon that ended instead
    // (a zombie until it is reaped) is told by false.
    const QDeadlineTimer deadline(StopSeenMs);
    while (true) {
        const QString state = daemonState();
        if (state == QLatin1String("stopped"))
            return true;
        if (state != QLatin1String("running") || deadline.hasExpired())
            return false;
        QThread::usleep(500);
    }
}

void FuseShare::resume()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
    m_stopped = false;
}

void FuseShare::unmount()
{
    if (m_pid <= 0)
        return;
    resume();
    const QByteArray at = NativePath::encode(m_mountPoint);
    // Lazily: a call still on its way in does not keep the mount.
    if (::umount2(at.constData(), MNT_DETACH) != 0) {
        const QString fusermount = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
        if (!fusermount.isEmpty()) {
            const pid_t helper = ::fork();
            if (helper == 0) {
                const QByteArray program = NativePath::encode(fusermount);
                ::execl(program.constData(), "fusermount3", "-u", "-z", at.constData(), static_cast<char *>(nullptr));
                ::_exit(127);
            }
            if (helper > 0)
                ::waitpid(helper, nullptr, 0);
        }
    }
    ::kill(m_pid, SIGTERM);
    const QDeadlineTimer deadline(10000);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        QThread::msleep(10);
    }
    m_pid = -1;
}

void FuseShare::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    m_stopped = false;
    m_deadMountPoint = m_mountPoint;
}

bool FuseShare::remount(QString *why)
{
    if (m_deadMountPoint.isEmpty()) {
        *why = QStringLiteral("the share was not killed");
        return false;
    }
    const QByteArray at = NativePath::encode(m_deadMountPoint);
    if (::umount2(at.constData(), MNT_DETACH) != 0) {
        const QString fusermount = QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
        const pid_t helper = fusermount.isEmpty() ? -1 : ::fork();
        if (helper == 0) {
            const QByteArray program = NativePath::encode(fusermount);
            ::execl(program.constData(), "fusermount3", "-u", "-z", at.constData(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        int status = -1;
        if (helper > 0)
            ::waitpid(helper, &status, 0);
        if (status != 0) {
            *why = QStringLiteral("the dead mount cannot be taken away: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    const QString mountPoint = m_deadMountPoint;
    m_deadMountPoint.clear();
    if (m_delayMs >= 0)
        return mountSlow(m_source, mountPoint, m_delayMs, why);
    return mount(m_source, mountPoint, why);
}

} // namespace PelmoraTest
