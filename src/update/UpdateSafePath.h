#pragma once

#include <QString>

// Tests every path the updater builds from outside data (a package's file
// list, a target folder from the command line). Comparisons are exact, as
// the file system's are; links are found with lstat.
namespace UpdateSafePath {

// True when `path` is `parent` or lies below it (both cleaned).
bool equalsOrChild(const QString &parent, const QString &path);
// A symbolic link (never followed). A missing path is none.
bool isReparsePoint(const QString &path);
// Names an update never overwrites: "*.key" (any letter case) and the
// update lock file.
bool isProtectedUserDataPath(const QString &relativePath);
// "empty target", "relative target", "drive root" (the file-system root and
// paths of three characters or fewer) and "system directory" (/usr, /etc,
// /bin, /sbin, /lib*, /boot, /proc, /sys, /dev and everything below them),
// tested on the path as given and on the path its links resolve to.
bool isDangerousInstallTarget(const QString &target, QString *reason = nullptr);
bool entryNameIsSafe(const QString &name, QString *error = nullptr);
bool resolvedPathIsInside(const QString &root, const QString &name, QString *resolved = nullptr,
                          QString *error = nullptr);

} // namespace UpdateSafePath
