#pragma once

#include <QString>

// Names of volumes as the volume services report them.
namespace WindowsDrives {
// The display name of the volume that holds the path (QStorageInfo).
QString storageDisplayName(const QString &path);
} // namespace WindowsDrives
