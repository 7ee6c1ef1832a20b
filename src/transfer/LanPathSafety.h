#pragma once

#include <QString>

// Rules for paths and names that travel between LAN peers: the protocol path
// form and the tests a relative path or a new item name must pass before
// anything touches the disk. All functions are re-entrant. An error-text
// argument may be null; on failure it receives a short English reason.
class LanPathSafety
{
public:
    // True when the segment names a reserved device ("CON", "com1.txt", "nul. ").
    static bool isReservedWindowsName(const QString &segment);
    // "/" separators only, runs of "/" collapsed, no leading or trailing "/".
    static QString toProtocolPath(const QString &path);
    // True when the relative path may be used below a share root.
    static bool isSafeRelativePath(const QString &path, QString *error);
    // True when the name is one safe path segment.
    static bool isSafeFileName(const QString &name, QString *error);

    // True for a symbolic link (lstat, not followed; broken links too).
    // Linux has no junctions.
    static bool isSymlinkOrJunction(const QString &path);
    // The relative path as this system's file functions take it: on Linux
    // the protocol form itself ("/" is the native separator).
    static QString toNativeRelative(const QString &path);
    // The relative path joined to the root and cleaned, or empty on failure.
    // Containment is exact ("/srv/Share" and "/srv/share" are different
    // folders), and no component below the root may be a symbolic link,
    // also for a path that does not exist yet: the deepest existing
    // ancestor must resolve into the root. A link at the root itself is
    // allowed.
    static QString resolveUnderRoot(const QString &root, const QString &relativePath, QString *error);
};
