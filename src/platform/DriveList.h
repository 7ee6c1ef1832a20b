#pragma once

#include "platform/MountTable.h"

#include <QList>
#include <QString>

// The volumes a user thinks of as drives: "/" first, then the mounts of block
// devices and of network file systems, in mount-table order. Pseudo file
// systems (proc, tmpfs, cgroup...), package images (loop devices, squashfs),
// partial bind mounts, /boot and everything under it, and mount points listed
// more than once are left out.
class DriveList
{
public:
    struct Drive
    {
        QString rootPath;   // the mount point, "/" separators
        QString devicePath; // "/dev/sdb1", or the network source ("//server/share")
        QString fsType;
        QString deviceNumber; // "major:minor"
        bool isNetwork = false;
    };

    // The drives of this process's mount table.
    static QList<Drive> drives();
    // Makes drives() read the given mountinfo text instead (tests); an empty
    // text restores the live table.
    static void setMountInfoForTesting(const QByteArray &mountinfo);
    // The drives of the given table (fixtures in tests).
    static QList<Drive> fromMounts(const QList<MountTable::Mount> &mounts);

    // The drive whose root is exactly rootPath, from the live table.
    static bool findDrive(const QString &rootPath, Drive *out);
    static bool findDrive(const QList<Drive> &drives, const QString &rootPath, Drive *out);

    // True for "/" and for /boot and everything under it: volumes the program
    // never ejects or formats.
    static bool isProtectedRoot(const QString &rootPath);

    static bool isBlockDeviceMount(const MountTable::Mount &mount);
};
