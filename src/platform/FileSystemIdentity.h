#pragma once

#include <QString>

#include <sys/types.h>

// Which file system a file lies on, told in a way that outlives a remount:
// the identity the file system gives itself (statfs' f_fsid, from its UUID
// on ext4, XFS, Btrfs and the like) where it gives one, else the mount's
// type, source, folder and mount point as the mount table lists them (a
// FUSE or network share gives none). A device number is no such identity:
// the same disk or share mounted again after a reboot, in another order or
// from another device gets another one. Empty when nothing can be told.
// Any thread; a look at the mount table is kept for a second per device.
class FileSystemIdentity
{
public:
    FileSystemIdentity() = delete;

    // path: the file (or any entry on the same mount); device: its st_dev.
    static QString of(const QString &path, dev_t device);
    // The same for a path alone (one lstat more).
    static QString ofPath(const QString &path);
};
