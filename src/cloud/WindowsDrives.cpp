#include "cloud/WindowsDrives.h"

#include "cloud/CloudStoragePaths.h"

namespace WindowsDrives {

QString storageDisplayName(const QString &path)
{
    return CloudStoragePaths::storageVolumeInfo(path).displayName;
}

} // namespace WindowsDrives
