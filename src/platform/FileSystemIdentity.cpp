#include "platform/FileSystemIdentity.h"

#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kKeepTableAnswer = std::chrono::seconds(1);

struct Remembered
{
    QString identity;
    Clock::time_point at;
};

QMutex &cacheMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<quint64, Remembered> &cache()
{
    static QHash<quint64, Remembered> remembered;
    return remembered;
}

bool isAtOrBelow(const QString &path, const QString &point)
{
    return point == QLatin1String("/") || path == point || path.startsWith(point + QLatin1Char('/'));
}

// The mount of device holding path, from the table: the deepest one whose
// mount point holds path (a file system mounted twice), else the last.
QString fromMountTable(const QString &path, dev_t device)
{
    const QString number = QStringLiteral("%1:%2").arg(QString::number(major(device)), QString::number(minor(device)));
    const QList<MountTable::Mount> table = MountTable::mounts();
    const MountTable::Mount *holding = nullptr;
    const MountTable::Mount *last = nullptr;
    for (const MountTable::Mount &mount : table) {
        if (mount.device != number)
            continue;
        last = &mount;
        if (isAtOrBelow(path, mount.mountPoint) && (!holding || mount.mountPoint.size() >= holding->mountPoint.size()))
            holding = &mount;
    }
    const MountTable::Mount *best = holding ? holding : last;
    if (!best)
        return QString();
    return QStringLiteral("mount:%1\n%2\n%3\n%4").arg(best->fsType, best->source, best->root, best->mountPoint);
}

} // namespace

QString FileSystemIdentity::of(const QString &path, dev_t device)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    // A name not made yet (a file recorded before its rename) is told by
    // its folder. A file system that does not answer tells nothing.
    struct statfs fs;
    if (::statfs(NativePath::encode(path).constData(), &fs) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR)
            || ::statfs(NativePath::encode(PathText::parentPathOrDot(path)).constData(), &fs) != 0)
            return QString();
    }
    int words[2];
    static_assert(sizeof(words) == sizeof(fs.f_fsid));
    std::memcpy(words, &fs.f_fsid, sizeof(words));
    if (words[0] != 0 || words[1] != 0)
        return QStringLiteral("fsid:%1:%2:%3")
            .arg(QString::number(quint32(words[0]), 16), QString::number(quint32(words[1]), 16),
                 QString::number(qulonglong(fs.f_type), 16));
    const quint64 key = quint64(device);
    const Clock::time_point now = Clock::now();
    {
        QMutexLocker lock(&cacheMutex());
        const auto found = cache().constFind(key);
        if (found != cache().cend() && now - found->at < kKeepTableAnswer)
            return found->identity;
    }
    const QString identity = fromMountTable(path, device);
    QMutexLocker lock(&cacheMutex());
    cache().insert(key, {identity, now});
    return identity;
}

QString FileSystemIdentity::ofPath(const QString &path)
{
    struct stat st;
    if (::lstat(NativePath::encode(path).constData(), &st) != 0)
        return QString();
    return of(path, st.st_dev);
}
