#include "platform/LocalSocketAccess.h"

#include "platform/NativePath.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::atomic<qint64> g_uidOverride{-1};

qint64 currentUid()
{
    const qint64 overridden = g_uidOverride.load();
    return overridden >= 0 ? overridden : qint64(::geteuid());
}

bool fillAddress(const QByteArray &encoded, sockaddr_un *address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (encoded.isEmpty() || encoded.size() >= qsizetype(sizeof address->sun_path) || encoded.contains('\0'))
        return false;
    std::memcpy(address->sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Does anyone accept connections on the socket file at address?
bool somebodyAnswers(const sockaddr_un &address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return true; // cannot tell: treat as alive, never remove it
    const int rc = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int err = errno;
    ::close(probe);
    if (rc == 0)
        return true;
    // Only "nobody listens" proves the socket stale; EAGAIN (a full backlog)
    // and everything else count as alive.
    return err != ECONNREFUSED;
}

} // namespace

QString LocalSocketAccess::runtimeSocketPath(const QString &fileName)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !runtime.startsWith('/') || fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return QString();
    struct stat st;
    if (::lstat(runtime.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || qint64(st.st_uid) != currentUid()
        || (st.st_mode & 077) != 0)
        return QString();
    QByteArray path = runtime;
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    path += '/';
    path += NativePath::encode(fileName);
    sockaddr_un address;
    if (!fillAddress(path, &address))
        return QString();
    return NativePath::decode(path);
}

LocalSocketAccess::ListenResult LocalSocketAccess::listenOwnerOnly(const QString &path, qintptr *descriptor,
                                                                   FileId *fileId, QString *error)
{
    sockaddr_un address;
    if (!fillAddress(NativePath::encode(path), &address)) {
        setError(error, QStringLiteral("socket path does not fit"));
        return ListenResult::Failed;
    }
    // Non-blocking: the owner accepts until EAGAIN and must never hang there.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return ListenResult::Failed;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            // The runtime folder admits nobody else already; the mode keeps it
            // so should the folder ever be opened up.
            if (::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 64) != 0) {
                setError(error, QString::fromLocal8Bit(std::strerror(errno)));
                ::unlink(address.sun_path);
                ::close(fd);
                return ListenResult::Failed;
            }
            struct stat bound;
            if (::lstat(address.sun_path, &bound) == 0) {
                fileId->device = quint64(bound.st_dev);
                fileId->inode = quint64(bound.st_ino);
                fileId->valid = true;
            }
            *descriptor = fd;
            return ListenResult::Listening;
        }
        if (errno != EADDRINUSE || attempt > 0)
            break;
        struct stat st;
        if (::lstat(address.sun_path, &st) != 0) {
            continue; // vanished meanwhile: bind again
        }
        if (!S_ISSOCK(st.st_mode) || qint64(st.st_uid) != currentUid()) {
            setError(error, QStringLiteral("a file that is not our socket is in the way"));
            ::close(fd);
            return ListenResult::Failed;
        }
        if (somebodyAnswers(address)) {
            setError(error, QStringLiteral("another instance is listening"));
            ::close(fd);
            return ListenResult::InUse;
        }
        ::unlink(address.sun_path); // stale socket of a crashed instance
    }
    setError(error, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return ListenResult::Failed;
}

void LocalSocketAccess::removeOwnSocket(const QString &path, const FileId &fileId)
{
    const QByteArray encoded = NativePath::encode(path);
    struct stat onDisk;
    if (!fileId.valid || encoded.isEmpty() || ::lstat(encoded.constData(), &onDisk) != 0)
        return;
    if (S_ISSOCK(onDisk.st_mode) && quint64(onDisk.st_dev) == fileId.device && quint64(onDisk.st_ino) == fileId.inode)
        ::unlink(encoded.constData());
}

qint64 LocalSocketAccess::peerUid(qintptr descriptor)
{
    if (descriptor < 0)
        return -1;
    ucred credentials;
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof credentials)
        return -1;
    return qint64(credentials.uid);
}

bool LocalSocketAccess::peerIsCurrentUser(qintptr descriptor)
{
    const qint64 uid = peerUid(descriptor);
    return uid >= 0 && uid == currentUid();
}

void LocalSocketAccess::setCurrentUidForTesting(qint64 uid)
{
    g_uidOverride.store(uid);
}
