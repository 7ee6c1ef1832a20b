#pragma once

#include <QString>

// Tells whether a folder lies on a network file system (SMB/CIFS, NFS, SSHFS),
// by the type of the mount that holds it (MountTable). Answers are cached per
// folder, so a planner that asks once per task reads the mount table only
// once; the table is re-read when it is older than a few seconds and the
// cache is dropped when the mounts changed. Safe to call from any thread.
class NetworkFileSystemCache
{
public:
    // True when the folder (existing or not) lies on a network file system.
    static bool isNetworkFolder(const QString &folder);

    // cifs, smb3, smbfs, nfs, nfs4, fuse.sshfs and the like.
    static bool isNetworkFileSystemType(const QString &type);

    static void clear();
    // Reads another file instead of /proc/self/mountinfo (empty restores it).
    static void setMountInfoPathForTesting(const QString &path);
};
