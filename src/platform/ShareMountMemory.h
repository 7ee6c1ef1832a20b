#pragma once

#include <QString>

// Which share a folder lay on, remembered while it was mounted, so that a
// folder whose share went is not taken for a folder of the local disk: once
// the share is unmounted, its mount point is a bare folder of the disk
// below it (or holds another file system mounted there), and what is written
// into it never reaches the share and is hidden under it when the share is
// mounted again. The mount table alone answers (no share is ever called);
// safe to call from any thread.
class ShareMountMemory
{
public:
    // Remembers the share holding `folder` (absolute) now, with the file
    // system mounted there (type, source and folder, as
    // ShareCallGuard::fileSystemAt names it). A folder on no share now
    // keeps what was remembered of it: it may be a share's mount point
    // while the share is away.
    static void note(const QString &folder);
    // What keeps `path` (absolute; a remembered folder or anything below
    // one) from its share now: empty while every remembered folder holding
    // it is on the same share, with the same file system, as remembered;
    // otherwise the share's mount point and whether it holds no share now
    // or another file system.
    struct Gone
    {
        QString folder;     // the remembered folder
        QString share;      // the mount point its share was at
        bool other = false; // another file system is mounted there (else: none)
        bool isGone() const { return !share.isEmpty(); }
    };
    static Gone goneFrom(const QString &path);
};
