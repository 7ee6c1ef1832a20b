#include "platform/ProcessIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Field 22 of /proc/<pid>/stat; 0 when it cannot be read. errnoOut tells a
// missing process (ENOENT, ESRCH) from one that may not be looked at.
quint64 processIdentityStartTime(qint64 pid, int *errnoOut)
{
    *errnoOut = 0;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *errnoOut = errno;
        return 0;
    }
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    const int readErrno = errno;
    ::close(fd);
    if (got <= 0) {
        *errnoOut = got < 0 ? readErrno : ESRCH;
        return 0;
    }
    const QByteArray text(buffer, got);
    // The command name may hold anything, spaces and parentheses included:
    // the fields start after its last ")".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name, the state is field 3: the start time (22) is index 19.
    bool ok = false;
    const quint64 start = fields.size() > 19 ? fields.at(19).toULongLong(&ok) : 0;
    return ok ? start : 0;
}

QByteArray processIdentityBoot()
{
    static const QByteArray boot = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        QByteArray id = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        quint32 hash = 2166136261u; // FNV-1a: short enough for a name
        for (const char c : id) {
            hash ^= quint8(c);
            hash *= 16777619u;
        }
        return QByteArray::number(hash, 16).rightJustified(8, '0');
    }();
    return boot;
}

} // namespace

QByteArray ProcessIdentity::currentToken()
{
    const qint64 pid = QCoreApplication::applicationPid();
    int error = 0;
    const quint64 start = processIdentityStartTime(pid, &error);
    return QByteArray::number(pid) + '.' + QByteArray::number(start) + '.' + processIdentityBoot();
}

ProcessIdentity::State ProcessIdentity::stateOf(const QByteArray &token)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || parts.at(2).size() != 8)
        return State::Unknown;
    bool pidOk = false;
    bool startOk = false;
    const qint64 pid = parts.at(0).toLongLong(&pidOk);
    const quint64 start = parts.at(1).toULongLong(&startOk);
    if (!pidOk || !startOk || pid <= 0 || start == 0)
        return State::Unknown;
    if (parts.at(2) != processIdentityBoot())
        return State::Gone; // written before the last boot
    int error = 0;
    const quint64 now = processIdentityStartTime(pid, &error);
    if (now == 0)
        return error == ENOENT || error == ESRCH ? State::Gone : State::Unknown;
    return now == start ? State::Running : State::Gone;
}
