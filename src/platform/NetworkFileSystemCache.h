#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Tells whether a folder lies on a network file system (SMB/CIFS, NFS, SSHFS),
// from the mount table of /proc/self/mountinfo. Answers are cached per folder,
// so a planner that asks once per task reads the mount table only once; the
// table is re-read when it is older than a few seconds and the cache is dropped
// when the mounts changed. Safe to call from any thread.
class NetworkFileSystemCache
{
public:
    struct MountEntry
    {
        QString mountPoint;
        QString fileSystemType;
    };

    // True when the folder (existing or not: its nearest existing ancestor is
    // used) lies on a network file system.
    static bool isNetworkFolder(const QString &folder);

    // cifs, smb3, smbfs, nfs, nfs4, fuse.sshfs and the like.
    static bool isNetworkFileSystemType(const QString &type);

    // Parses mountinfo text (octal escapes such as "\040" decoded).
    static QList<MountEntry> parseMountInfo(const QByteArray &text);
    // File-system type of the mount that holds an absolute path: the longest
    // mount point containing it, the later entry winning for stacked mounts.
    static QString fileSystemTypeOf(const QList<MountEntry> &mounts, const QString &absolutePath);

    static void clear();
    // Reads another file instead of /proc/self/mountinfo (empty restores it).
    static void setMountInfoPathForTesting(const QString &path);
};
