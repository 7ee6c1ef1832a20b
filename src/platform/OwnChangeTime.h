#pragma once

#include <QByteArray>

// Whether a file system keeps a change time (ctime) of its own, one the
// kernel sets at every change of a file and no user can put back. Only
// such a time proves that a file was not changed since a moment. FAT,
// exFAT and NTFS through their drivers make one up from the modification
// time, and a share (network or FUSE) shows what its server says, or none.
class OwnChangeTime
{
public:
    // The file system holding the entry at path (native bytes); false when
    // it cannot be told.
    static bool keptFor(const QByteArray &path);
    // A statfs(2) f_type.
    static bool keptByType(long fileSystemType);
};
