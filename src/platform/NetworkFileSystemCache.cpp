#include "platform/NetworkFileSystemCache.h"

#include "platform/PathKey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

constexpr qint64 kMountTableMaxAgeMs = 5000;

struct CacheState
{
    QMutex mutex;
    QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
    QByteArray mountText;
    QList<NetworkFileSystemCache::MountEntry> mounts;
    QElapsedTimer loadedAt;
    QHash<QString, bool> folders;
};

CacheState &state()
{
    static CacheState s;
    return s;
}

QString decodeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QString::fromUtf8(out);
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
    s.mounts = NetworkFileSystemCache::parseMountInfo(text);
    s.folders.clear();
}

// The nearest existing folder at or above the given one, links resolved.
QString resolvedExistingFolder(const QString &folder)
{
    QString current = QDir::cleanPath(folder);
    while (!current.isEmpty()) {
        const QFileInfo info(current);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            return canonical.isEmpty() ? current : canonical;
        }
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    return QStringLiteral("/");
}

} // namespace

QList<NetworkFileSystemCache::MountEntry> NetworkFileSystemCache::parseMountInfo(const QByteArray &text)
{
    QList<MountEntry> mounts;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const int separator = fields.indexOf(QByteArray("-"));
        if (fields.size() < 5 || separator < 5 || separator + 1 >= fields.size())
            continue;
        MountEntry entry;
        entry.mountPoint = decodeMountField(fields.at(4));
        entry.fileSystemType = decodeMountField(fields.at(separator + 1));
        if (entry.mountPoint.startsWith(QLatin1Char('/')))
            mounts.append(entry);
    }
    return mounts;
}

QString NetworkFileSystemCache::fileSystemTypeOf(const QList<MountEntry> &mounts, const QString &absolutePath)
{
    QString type;
    qsizetype bestLength = -1;
    for (const MountEntry &mount : mounts) {
        if (!PathKey::isSameOrInside(absolutePath, mount.mountPoint))
            continue;
        if (mount.mountPoint.size() >= bestLength) {
            bestLength = mount.mountPoint.size();
            type = mount.fileSystemType;
        }
    }
    return type;
}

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
    CacheState &s = state();
    QList<MountEntry> mounts;
    {
        QMutexLocker lock(&s.mutex);
        refreshMountsLocked(s);
        const auto it = s.folders.constFind(key);
        if (it != s.folders.constEnd())
            return it.value();
        mounts = s.mounts;
    }
    // The file-system walk runs outside the lock; two threads may both work
    // out the same folder, which is harmless.
    const bool network = isNetworkFileSystemType(fileSystemTypeOf(mounts, resolvedExistingFolder(key)));
    QMutexLocker lock(&s.mutex);
    s.folders.insert(key, network);
    return network;
}

void NetworkFileSystemCache::clear()
{
    CacheState &s = state();
    QMutexLocker lock(&s.mutex);
    s.mountText.clear();
    s.mounts.clear();
    s.loadedAt.invalidate();
    s.folders.clear();
}

void NetworkFileSystemCache::setMountInfoPathForTesting(const QString &path)
{
    CacheState &s = state();
    QMutexLocker lock(&s.mutex);
    s.mountInfoPath = path.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : path;
    s.mountText.clear();
    s.mounts.clear();
    s.loadedAt.invalidate();
    s.folders.clear();
}
