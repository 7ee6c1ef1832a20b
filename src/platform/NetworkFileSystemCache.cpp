#include "platform/NetworkFileSystemCache.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr qint64 kMountTableMaxAgeMs = 5000;
const QString kMountInfo = QStringLiteral("/proc/self/mountinfo");

struct CacheState
{
    QMutex mutex;
    QString mountInfoPath = kMountInfo;
    QByteArray mountText;
    QList<MountTable::Mount> mounts;
    QElapsedTimer loadedAt;
    QHash<QString, bool> folders;
    quint64 generation = 0;  // bumped whenever the folder answers are dropped
};

CacheState &networkCacheState()
{
    static CacheState s;
    return s;
}

// Caller holds the mutex.
void dropLocked(CacheState &s)
{
    s.mountText.clear();
    s.mounts.clear();
    s.loadedAt.invalidate();
    s.folders.clear();
    ++s.generation;
}

// Caller holds the mutex. Re-reads the table when it is stale.
void refreshMountsLocked(CacheState &s)
{
    if (s.loadedAt.isValid() && s.loadedAt.elapsed() < kMountTableMaxAgeMs)
        return;
    QFile file(s.mountInfoPath);
    QByteArray text;
    // /proc files report size 0, so read until the end rather than by size.
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    s.loadedAt.start();
    if (text == s.mountText && !s.mounts.isEmpty())
        return;
    s.mountText = text;
    s.mounts = MountTable::parse(text);
    s.folders.clear();
    ++s.generation;
}

} // namespace

bool NetworkFileSystemCache::isNetworkFileSystemType(const QString &type)
{
    const QString lower = type.trimmed().toLower();
    if (lower.isEmpty())
        return false;
    return lower.contains(QLatin1String("nfs")) || lower.contains(QLatin1String("smb"))
        || lower.contains(QLatin1String("cifs")) || lower == QLatin1String("fuse.sshfs")
        || lower == QLatin1String("sshfs");
}

bool NetworkFileSystemCache::isNetworkFolder(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    const QString key = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(folder));
    CacheState &s = networkCacheState();
    QList<MountTable::Mount> mounts;
    quint64 generation = 0;
    {
        QMutexLocker lock(&s.mutex);
        refreshMountsLocked(s);
        const auto it = s.folders.constFind(key);
        if (it != s.folders.constEnd())
            return it.value();
        mounts = s.mounts;
        generation = s.generation;
    }
    // The file-system walk runs outside the lock; two threads may both work
    // out the same folder, which is harmless. An answer from a mount table
    // that was replaced meanwhile is not kept.
    MountTable::Mount mount;
    const bool network = MountTable::mountFor(mounts, key, &mount) && isNetworkFileSystemType(mount.fsType);
    QMutexLocker lock(&s.mutex);
    if (s.generation == generation)
        s.folders.insert(key, network);
    return network;
}

void NetworkFileSystemCache::clear()
{
    CacheState &s = networkCacheState();
    QMutexLocker lock(&s.mutex);
    dropLocked(s);
}

void NetworkFileSystemCache::setMountInfoPathForTesting(const QString &path)
{
    CacheState &s = networkCacheState();
    QMutexLocker lock(&s.mutex);
    s.mountInfoPath = path.isEmpty() ? kMountInfo : path;
    dropLocked(s);
}
