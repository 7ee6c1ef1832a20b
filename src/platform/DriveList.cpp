#include "platform/DriveList.h"

#include "platform/NetworkFileSystemCache.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

QMutex g_fixtureMutex;
QByteArray g_fixture;

bool isUnderBoot(const QString &path)
{
    return path == QLatin1String("/boot") || path.startsWith(QLatin1String("/boot/"));
}

// Package images: snap and AppImage squashfs mounts and other read-only images.
bool isImageFileSystem(const QString &fsType)
{
    static const QSet<QString> images = {QStringLiteral("squashfs"), QStringLiteral("iso9660_loop"),
                                         QStringLiteral("erofs"), QStringLiteral("cramfs")};
    return images.contains(fsType);
}

} // namespace

bool DriveList::isBlockDeviceMount(const MountTable::Mount &mount)
{
    if (!mount.source.startsWith(QLatin1String("/dev/")))
        return false;
    if (mount.source.startsWith(QLatin1String("/dev/loop")) || isImageFileSystem(mount.fsType))
        return false;
    return true;
}

bool DriveList::isProtectedRoot(const QString &rootPath)
{
    const QString cleaned = QDir::cleanPath(rootPath);
    return cleaned.isEmpty() || cleaned == QLatin1String("/") || isUnderBoot(cleaned);
}

QList<DriveList::Drive> DriveList::fromMounts(const QList<MountTable::Mount> &mounts)
{
    // A mount point listed twice is visible through its last (topmost) entry;
    // it keeps the place of its first one.
    QHash<QString, qsizetype> lastIndex;
    for (qsizetype i = 0; i < mounts.size(); ++i)
        lastIndex.insert(mounts.at(i).mountPoint, i);

    QList<Drive> result;
    QSet<QString> seen;
    auto add = [&](const MountTable::Mount &m, bool network) {
        Drive d;
        d.rootPath = m.mountPoint;
        d.devicePath = m.source;
        d.fsType = m.fsType;
        d.deviceNumber = m.device;
        d.isNetwork = network;
        result.append(d);
    };

    // "/" is always the first drive, whatever is mounted there.
    const QString slash = QStringLiteral("/");
    if (lastIndex.contains(slash)) {
        const MountTable::Mount &top = mounts.at(lastIndex.value(slash));
        add(top, NetworkFileSystemCache::isNetworkFileSystemType(top.fsType));
    } else {
        MountTable::Mount root;
        root.mountPoint = slash;
        add(root, false);
    }
    seen.insert(slash);

    for (const MountTable::Mount &first : mounts) {
        if (seen.contains(first.mountPoint))
            continue;
        seen.insert(first.mountPoint);
        const MountTable::Mount &m = mounts.at(lastIndex.value(first.mountPoint));
        if (isUnderBoot(m.mountPoint))
            continue;
        const bool network = NetworkFileSystemCache::isNetworkFileSystemType(m.fsType);
        if (!network) {
            if (!isBlockDeviceMount(m))
                continue;
            // A bind mount of a folder (or file) of a volume is not a volume.
            if (m.root != slash)
                continue;
        }
        add(m, network);
    }
    return result;
}

QList<DriveList::Drive> DriveList::drives()
{
    QByteArray fixture;
    {
        QMutexLocker lock(&g_fixtureMutex);
        fixture = g_fixture;
    }
    return fromMounts(fixture.isEmpty() ? MountTable::mounts() : MountTable::parse(fixture));
}

void DriveList::setMountInfoForTesting(const QByteArray &mountinfo)
{
    QMutexLocker lock(&g_fixtureMutex);
    g_fixture = mountinfo;
}

bool DriveList::findDrive(const QList<Drive> &drives, const QString &rootPath, Drive *out)
{
    if (rootPath.isEmpty())
        return false;
    QString wanted = QDir::cleanPath(QDir::fromNativeSeparators(rootPath));
    for (const Drive &d : drives) {
        if (d.rootPath == wanted) {
            if (out)
                *out = d;
            return true;
        }
    }
    return false;
}

bool DriveList::findDrive(const QString &rootPath, Drive *out)
{
    return findDrive(drives(), rootPath, out);
}
