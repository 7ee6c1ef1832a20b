#pragma once

#include <QString>
#include <QStringList>

// Path rules of archive work. A volume root is "/" or the mount point of a
// drive (DriveList). Comparisons are exact, as Linux names are.
class ArchivePathUtils
{
public:
    static bool isFilesystemRoot(const QString &path);
    static bool containsFilesystemRoot(const QStringList &paths);
    // The deepest folder holding every path; empty when there is none.
    static QString commonParentDirectory(const QStringList &paths);
    // The paths relative to workingFolder, with "/" separators; empty when
    // workingFolder is empty.
    static QStringList relativeSourceArguments(const QStringList &paths, const QString &workingFolder);
    // One source: its name; several: their common folder's name, else "archive".
    static QString defaultArchiveFileName(const QStringList &paths);
    static QString suggestedArchivePath(const QStringList &paths, const QString &currentFolder);
    // 0 no conflict; 1 a source is the archive itself; 2 the archive would lie
    // inside a selected folder.
    static int zipPathConflict(const QStringList &paths, const QString &archivePath);

    // An archive member name that may not be extracted: empty, absolute, with
    // a drive name ("C:"), or with a ".." segment ("\" counts as a separator).
    static bool isUnsafeEntryPath(const QString &entryPath);
    // A link member at entryPath pointing at target leaves the destination
    // (absolute target, or ".." climbing above the destination's top).
    static bool linkTargetEscapes(const QString &entryPath, const QString &target);
};
