#include "platform/ShareCallGuard.h"

#include "platform/MountTable.h"
#include "platform/NativePath.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Which mounts are shares: the mount table as the kernel keeps it, read
// again only when it changed, and the path of a file followed through the
// links of local folders to the mount that holds it.

namespace {

using SteadyClock = std::chrono::steady_clock;

// Symbolic links followed for one path before giving up (as the kernel).
constexpr int kMaxLinks = 40;
// How stale the mount table may be: a mount that came this recently may
// not be known yet.
constexpr auto kTableCheckEvery = std::chrono::milliseconds(20);

struct MountPoint
{
    QByteArray point; // raw bytes
    bool share = false;
    bool fuse = false; // a share served by a FUSE daemon
    // Which file system is mounted there: its type, source and folder, as
    // the table gives them (the same after the same share is mounted again).
    QByteArray fileSystem;
};

// The mount points (raw bytes, the one on top for each), read from the
// mount table when the kernel marks it changed.
struct Mounts
{
    std::mutex mutex;
    QByteArray tablePath = "/proc/self/mountinfo";
    int fd = -1;
    bool loaded = false;
    SteadyClock::time_point checked; // when the kernel was last asked
    QList<MountPoint> points;
    bool anyShare = false;
};

Mounts &mounts()
{
    static Mounts *m = new Mounts; // never destroyed: share threads may outlive main()
    return *m;
}

// Caller holds the mutex. The table is read again only when the kernel says
// a mount came or went (POLLPRI on the open table).
void refreshLocked(Mounts &m)
{
    if (m.fd < 0)
        m.fd = ::open(m.tablePath.constData(), O_RDONLY | O_CLOEXEC);
    // A stand-in table of a test is a plain file: read every time.
    if (m.fd >= 0 && m.loaded && m.tablePath == "/proc/self/mountinfo") {
        // Asked at most every few milliseconds: a state of 100,000 entries
        // looks up as many paths in a row.
        const SteadyClock::time_point now = SteadyClock::now();
        if (now - m.checked < kTableCheckEvery)
            return;
        m.checked = now;
        pollfd p{m.fd, POLLPRI, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR)))
            return;
    }
    QByteArray text;
    if (m.fd >= 0) {
        char buffer[16384];
        off_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(m.fd, buffer, sizeof buffer, offset);
            if (got <= 0)
                break;
            text.append(buffer, got);
            offset += got;
        }
    }
    // The last entry for a mount point is the one on top.
    QHash<QByteArray, QByteArray> typeAt;
    QHash<QByteArray, QByteArray> fileSystemAt;
    QList<QByteArray> order;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        if (fields.size() < 7 || dash < 6 || dash + 1 >= fields.size())
            continue;
        const QByteArray point = MountTable::unescaped(fields.at(4));
        if (!point.startsWith('/'))
            continue;
        if (!typeAt.contains(point))
            order.append(point);
        typeAt.insert(point, MountTable::unescaped(fields.at(dash + 1)));
        const QByteArray source = dash + 2 < fields.size() ? MountTable::unescaped(fields.at(dash + 2)) : QByteArray();
        fileSystemAt.insert(point, MountTable::unescaped(fields.at(dash + 1)) + '\n' + source + '\n'
                                       + MountTable::unescaped(fields.at(3)));
    }
    m.points.clear();
    m.anyShare = false;
    for (const QByteArray &point : std::as_const(order)) {
        // The root is never taken for a share: every path would be one.
        const QByteArray type = typeAt.value(point);
        const bool share = ShareCallGuard::isShareType(type) && point != "/";
        m.points.append({point, share, share && type.startsWith("fuse"), fileSystemAt.value(point)});
        m.anyShare = m.anyShare || share;
    }
    m.loaded = true;
}

// What the table says is mounted at the mount point `share`; false when
// nothing is.
bool mountAt(const QString &share, MountPoint *out)
{
    Mounts &m = mounts();
    const QByteArray point = NativePath::encode(share);
    std::lock_guard lock(m.mutex);
    refreshLocked(m);
    for (const MountPoint &mount : std::as_const(m.points)) {
        if (mount.point == point) {
            *out = mount;
            return true;
        }
    }
    return false;
}

bool isAtOrBelow(const QByteArray &path, const QByteArray &point)
{
    return path == point || (path.startsWith(point) && path.at(point.size()) == '/');
}

// The deepest mount point that the clean absolute path is or lies below, by
// its text alone; null for none (a stand-in table without the root).
const MountPoint *holderByText(const QList<MountPoint> &points, const QByteArray &path)
{
    const MountPoint *best = nullptr;
    for (const MountPoint &mount : points) {
        if ((!best || mount.point.size() > best->point.size()) && isAtOrBelow(path, mount.point))
            best = &mount;
    }
    return best;
}

QByteArray cleanAbsolute(const QByteArray &path)
{
    QList<QByteArray> parts;
    for (const QByteArray &name : path.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(name);
    }
    QByteArray out;
    for (const QByteArray &name : std::as_const(parts))
        out += '/' + name;
    return out.isEmpty() ? QByteArray("/") : out;
}

// The share the path reaches, following links only in local folders: each
// folder from the top down is checked against the mount points before it is
// looked at, so no link on a share is ever read here. Below a share, the
// deepest mount along the path's text decides: a local disk mounted there
// holds what lies below it.
QByteArray shareReached(QByteArray path, const QList<MountPoint> &points)
{
    int links = 0;
    for (;;) {
        path = cleanAbsolute(path);
        QByteArray walked;
        const QList<QByteArray> names = path.split('/');
        bool restarted = false;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i).isEmpty())
                continue;
            const QByteArray next = walked + '/' + names.at(i);
            const MountPoint *holder = holderByText(points, next);
            if (holder && holder->share) {
                const MountPoint *deepest = holderByText(points, path);
                if (deepest->share)
                    return deepest->point;
                // A mount point is recorded with its links resolved: go on
                // from the local mount below the share.
                walked = deepest->point;
                i = deepest->point.count('/');
                continue;
            }
            struct stat st;
            if (::lstat(next.constData(), &st) != 0)
                return QByteArray(); // nothing further down is mounted
            if (S_ISLNK(st.st_mode)) {
                if (++links > kMaxLinks)
                    return QByteArray();
                char target[4096];
                const ssize_t got = ::readlink(next.constData(), target, sizeof target - 1);
                if (got <= 0)
                    return QByteArray();
                QByteArray rest;
                for (qsizetype j = i + 1; j < names.size(); ++j)
                    rest += '/' + names.at(j);
                const QByteArray to(target, got);
                path = (to.startsWith('/') ? to : walked + '/' + to) + rest;
                restarted = true;
                break;
            }
            walked = next;
        }
        if (!restarted)
            return QByteArray();
    }
}

} // namespace

bool ShareCallGuard::isShareType(const QByteArray &fsType)
{
    const QByteArray type = fsType.trimmed().toLower();
    if (type.isEmpty())
        return false;
    if (type.startsWith("fuse") || type.startsWith("nfs") || type.startsWith("smb") || type == "cifs")
        return true;
    static const QList<QByteArray> others = {"sshfs", "9p", "afs", "ceph", "glusterfs", "lustre", "davfs",
                                             "ncpfs", "coda", "gfs2", "ocfs2", "virtiofs"};
    return others.contains(type);
}

QString ShareCallGuard::shareOf(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    Mounts &m = mounts();
    QList<MountPoint> points;
    QByteArray clean;
    {
        std::lock_guard lock(m.mutex);
        refreshLocked(m);
        if (!m.anyShare)
            return QString(); // the usual machine: no share mounted at all
        clean = cleanAbsolute(NativePath::encode(path));
        const MountPoint *holder = holderByText(m.points, clean);
        if (holder && holder->share)
            return NativePath::decode(holder->point);
        points = m.points;
    }
    // Local folders are looked at outside the lock, and at every call: a
    // link made or changed since is followed as it is now.
    return NativePath::decode(shareReached(clean, points));
}

void ShareCallGuard::lookAtMountTableNow()
{
    Mounts &m = mounts();
    std::lock_guard lock(m.mutex);
    m.checked = SteadyClock::time_point();
}

QString ShareCallGuard::mountPointOf(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    Mounts &m = mounts();
    std::lock_guard lock(m.mutex);
    refreshLocked(m);
    const MountPoint *holder = holderByText(m.points, cleanAbsolute(NativePath::encode(path)));
    return holder ? NativePath::decode(holder->point) : QStringLiteral("/");
}

QString ShareCallGuard::fileSystemAt(const QString &share)
{
    if (share.isEmpty())
        return QString();
    Mounts &m = mounts();
    const QByteArray point = NativePath::encode(share);
    std::lock_guard lock(m.mutex);
    refreshLocked(m);
    for (const MountPoint &mount : std::as_const(m.points)) {
        if (mount.point == point && mount.share)
            return NativePath::decode(mount.fileSystem);
    }
    return QString();
}

ShareCallGuard::ChangeTimes ShareCallGuard::changeTimesAt(const QString &share)
{
    MountPoint mount;
    if (share.isEmpty() || !mountAt(share, &mount))
        return share.isEmpty() ? ChangeTimes::Servers : ChangeTimes::Daemons;
    const QByteArray type = mount.fileSystem.left(mount.fileSystem.indexOf('\n')).toLower();
    // sftp (sshfs, gvfs), ftp, WebDAV and object stores keep a modification
    // time only; their mounts show it as the change time too, or nothing.
    static const QList<QByteArray> withoutChangeTime = {
        "sshfs",       "fuse.sshfs", "fuse.rclone",  "fuse.gvfsd-fuse", "fuse.curlftpfs", "davfs",
        "fuse.davfs2", "fuse.s3fs",  "fuse.goofys", "fuse.gcsfuse",    "fuse.httpdirfs", "fuse.mtpfs",
        "fuse.jmtpfs", "fuse.simple-mtpfs"};
    if (withoutChangeTime.contains(type))
        return ChangeTimes::None;
    if (type.startsWith("fuse") || type.isEmpty())
        return ChangeTimes::Daemons;
    return ChangeTimes::Servers;
}

bool ShareCallGuard::isFuseShare(const QString &share)
{
    MountPoint mount;
    return !share.isEmpty() && mountAt(share, &mount) && mount.fuse;
}

bool ShareCallGuard::anyOnShare(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (!shareOf(path).isEmpty())
            return true;
    }
    return false;
}

void ShareCallGuard::setMountInfoPathForTesting(const QString &path)
{
    Mounts &m = mounts();
    std::lock_guard lock(m.mutex);
    if (m.fd >= 0)
        ::close(m.fd);
    m.fd = -1;
    m.loaded = false;
    m.tablePath = path.isEmpty() ? QByteArray("/proc/self/mountinfo") : NativePath::encode(path);
}
