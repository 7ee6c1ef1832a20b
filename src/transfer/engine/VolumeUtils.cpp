#include "transfer/engine/VolumeUtils.h"

#include "platform/MountTable.h"
#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

// A network path written as "//server/share/..." or "\\server\share\...".
bool isUncText(const QString &path)
{
    const QString p = QDir::fromNativeSeparators(path.trimmed());
    return p.startsWith(QLatin1String("//")) && !p.startsWith(QLatin1String("///"));
}

} // namespace

QString VolumeUtils::volumeRoot(const QString &path)
{
    if (isUncText(path)) {
        const QString p = QDir::fromNativeSeparators(path.trimmed());
        const qsizetype slash = p.indexOf(QLatin1Char('/'), 2);
        if (slash >= 3)
            return p.left(slash);
        return p;
    }
    MountTable::Mount mount;
    if (MountTable::mountFor(path, &mount))
        return mount.mountPoint;
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    if (storage.isValid() && !storage.rootPath().isEmpty())
        return QDir::fromNativeSeparators(storage.rootPath());
    return QDir::rootPath();
}

bool VolumeUtils::sameVolume(const QString &a, const QString &b)
{
    const QString ra = volumeRoot(a);
    return !ra.isEmpty() && ra == volumeRoot(b);
}

QString VolumeUtils::uncShareIdentity(const QString &path)
{
    if (!isUncText(path))
        return {};
    const QString p = QDir::fromNativeSeparators(path.trimmed());
    const qsizetype serverEnd = p.indexOf(QLatin1Char('/'), 2);
    if (serverEnd < 3)
        return {};
    const QString server = p.mid(2, serverEnd - 2);
    qsizetype shareEnd = p.indexOf(QLatin1Char('/'), serverEnd + 1);
    if (shareEnd < 0)
        shareEnd = p.size();
    const QString share = p.mid(serverEnd + 1, shareEnd - serverEnd - 1);
    if (server.isEmpty() || share.isEmpty())
        return {};
    return (QLatin1String("//") + server + QLatin1Char('/') + share).toLower();
}

QString VolumeUtils::volumeIdentity(const QString &path)
{
    if (path.trimmed().isEmpty())
        return {};
    const QString unc = uncShareIdentity(path);
    if (!unc.isEmpty())
        return unc;
    MountTable::Mount mount;
    if (MountTable::mountFor(path, &mount))
        return mount.device + QLatin1Char('@') + mount.mountPoint;
    // No mount table (unusual sandboxes): fall back to the root alone.
    return volumeRoot(path);
}

int VolumeUtils::compareVolumes(const QString &a, const QString &b)
{
    const QString ia = volumeIdentity(a);
    const QString ib = volumeIdentity(b);
    if (ia.isEmpty() || ib.isEmpty())
        return 2;
    return ia == ib ? 0 : 1;
}

bool VolumeUtils::apartByShares(const QString &a, const QString &b)
{
    const QString shareA = ShareCallGuard::shareOf(a);
    const QString shareB = ShareCallGuard::shareOf(b);
    return shareA != shareB;
}
