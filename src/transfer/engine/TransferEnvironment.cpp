#include "transfer/engine/TransferEnvironment.h"

#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/VolumeUtils.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_transferPreferencesMutex;
std::function<TransferPreferences()> g_transferPreferencesSource;
} // namespace

void TransferEnvironment::setPreferencesSource(std::function<TransferPreferences()> source)
{
    QMutexLocker lock(&g_transferPreferencesMutex);
    g_transferPreferencesSource = std::move(source);
}

TransferPreferences TransferEnvironment::preferences()
{
    std::function<TransferPreferences()> source;
    {
        QMutexLocker lock(&g_transferPreferencesMutex);
        source = g_transferPreferencesSource;
    }
    return source ? source() : TransferPreferences{};
}

bool TransferEnvironment::entryVisible(const QString &path)
{
    return !path.isEmpty() && TransferCommon::entryExists(path);
}

bool TransferEnvironment::entryIsDirectory(const QString &path)
{
    return TransferCommon::isRealDirectory(path);
}

bool TransferEnvironment::cloudEntryAttributes(const QString &path, bool *isDirectory)
{
    if (path.isEmpty() || !TransferCommon::entryExists(path))
        return false;
    if (isDirectory)
        *isDirectory = TransferCommon::isRealDirectory(path);
    return true;
}

bool TransferEnvironment::allowsFastRenameMove(const QString &source, const QString &destination)
{
    // One volume by identity (device and mount), not merely by root text:
    // rename(2) never crosses a mount. A share on one side only is another
    // mount by the table alone; nothing there is asked then.
    if (VolumeUtils::apartByShares(source, destination))
        return false;
    const bool sameVolume = VolumeUtils::compareVolumes(source, destination) == 0;
    if (!sameVolume)
        return false;
    return CloudStoragePaths::allowsFastRenameMove(sameVolume, source, destination,
                                                   CloudStorageDetector::instance()->rootsForPaths({source, destination}));
}
