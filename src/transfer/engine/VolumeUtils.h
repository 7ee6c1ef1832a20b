#pragma once

#include <QString>

// Which volume a path is on. On Linux a volume is a mount: its root is the
// mount point, its identity the mounted device and that mount point. A move
// may be a rename only inside one volume.
class VolumeUtils
{
public:
    // Root of the volume that holds path (its mount point; the server for a
    // "//server/share" path); "/" when nothing better is known.
    static QString volumeRoot(const QString &path);
    // True when both roots are equal and not empty.
    static bool sameVolume(const QString &a, const QString &b);
    // "//server/share" of a network path, lower case; empty for anything else.
    static QString uncShareIdentity(const QString &path);
    // Identity of the volume; empty when it cannot be determined.
    static QString volumeIdentity(const QString &path);
    // 0 same volume, 1 different volumes, 2 undetermined.
    static int compareVolumes(const QString &a, const QString &b);
    // True when the mount table alone shows the two on different volumes:
    // one lies on a mounted share that the other is not on. Asks no share
    // (the volume tests above resolve links of the paths on it, a call each
    // on a share that may answer slowly); false tells nothing.
    static bool apartByShares(const QString &a, const QString &b);
};
