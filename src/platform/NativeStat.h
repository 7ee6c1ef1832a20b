#pragma once

#include <QString>
#include <QtGlobal>

// What one statx call tells about a path, asking the kernel only for the
// fields a caller needs (a size and a modification time need no birth time,
// a type test needs neither). The path goes to the kernel as raw bytes, so
// names that are not UTF-8 are found.
struct NativeStat
{
    enum Field : unsigned {
        Type = 1,
        Size = 2,
        ModifiedTime = 4,
        BirthTime = 8,
        Access = 16, // mode bits, owner and group
        // Not a field: the attributes the kernel holds are taken as they are
        // (AT_STATX_DONT_SYNC). On a FUSE share those are what the lookup of
        // the path just brought, so the share is not asked for them again.
        HeldAttributes = 32,
    };

    bool ok = false;            // the call succeeded
    int error = 0;              // errno when it failed (ENOTCONN: a share's daemon is gone)
    bool regularFile = false;   // only with Type
    bool directory = false;     // only with Type
    qint64 size = 0;
    bool hasModifiedTime = false;
    qint64 modifiedMs = 0;      // milliseconds since the epoch
    bool hasBirthTime = false;  // false where the file system keeps none
    qint64 birthMs = 0;
    bool hasAccess = false;     // only with Access
    unsigned mode = 0;          // permission bits and type, as st_mode
    unsigned uid = 0;
    unsigned gid = 0;
    quint64 device = 0;         // the file system it lies on, as st_dev; with any field

    // path relative to dirFd (AT_FDCWD for the working folder or an absolute path).
    static NativeStat query(int dirFd, const char *path, unsigned fields, bool followLinks);
    // A decoded path, encoded back to its bytes through NativePath.
    static NativeStat query(const QString &path, unsigned fields, bool followLinks = true);
};
