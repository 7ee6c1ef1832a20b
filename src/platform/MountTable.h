#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The mounts of this process as /proc/self/mountinfo lists them. A volume on
// Linux is a mount: its root is the mount point and its identity the mounted
// device together with that mount point (rename(2) never crosses a mount,
// not even a bind mount of the same device).
class MountTable
{
public:
    struct Mount
    {
        QString device;     // "major:minor"
        QString mountPoint; // absolute, unescaped
        QString fsType;
        QString source;
        QString root = QStringLiteral("/"); // the folder of the file system mounted here
    };

    // All mounts in mountinfo order; empty when the table cannot be read.
    static QList<Mount> mounts();
    // The table's text as the kernel lists it now (it never touches a
    // mount); empty when it cannot be read.
    static QByteArray text();
    // A field of the table as its bytes: the table writes space, tab,
    // newline and backslash as \ooo.
    static QByteArray unescaped(const QByteArray &field);
    // The mount point of one line of the table, as the bytes of the path;
    // empty for a malformed line.
    static QByteArray mountPointOf(const QByteArray &line);
    // Parses mountinfo text; malformed lines are skipped.
    static QList<Mount> parse(const QByteArray &mountinfo);
    // The mount holding path: the longest mount point that is the path itself
    // or one of its ancestors, after resolving links of the deepest existing
    // ancestor. A mount point listed twice counts by its last (topmost) entry.
    static bool mountFor(const QString &path, Mount *out);
    static bool mountFor(const QList<Mount> &table, const QString &path, Mount *out);
    // The absolute path with links resolved as far as it exists.
    static QString resolvedPath(const QString &path);

    // Whether the path lies at or below a mount point that the system's
    // table of file systems (/etc/fstab) names but that is not mounted now:
    // what the path shows then is the empty folder a drive is mounted on,
    // not the drive (a disk in the table that is unplugged). The root never
    // waits.
    static bool awaitsConfiguredMount(const QString &path);
    static bool awaitsConfiguredMount(const QByteArray &fstab, const QList<Mount> &mounted, const QString &resolved);
};
