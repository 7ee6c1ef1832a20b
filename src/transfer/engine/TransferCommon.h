#pragma once

#include <QCoreApplication>
#include <QString>

// File-system primitives of a move: sizes, size texts, a rename that may
// replace an existing file, and a permanent delete. Failures come back as a
// false result with a message in the optional error text.
class TransferCommon
{
    Q_DECLARE_TR_FUNCTIONS(TransferCommon)
public:
    // Size of a file, or the sum of the non-hidden files below a folder
    // (links are not followed); 0 when nothing exists.
    static qint64 byteSizeForPath(const QString &path);
    static QString formatByteSize(qint64 bytes);
    // Removes what exists at path; a link is removed as a link.
    static bool removeExistingDestination(const QString &path, QString *error = nullptr);
    // Renames source onto destination. With overwrite an existing file is
    // replaced in one atomic rename(2); an existing folder is never merged or
    // deleted to make room for a folder. crossDevice is set when the rename
    // failed only because the two paths are on different mounts (EXDEV).
    static bool renamePath(const QString &source, const QString &destination, bool overwrite,
                           QString *error = nullptr, bool *crossDevice = nullptr);
    // Permanent delete; a link is removed as a link, never its target's contents.
    static bool deletePath(const QString &path, QString *error = nullptr);
    // rename(2) that never replaces an existing entry, so a file that appears
    // at the destination after the conflict check is not silently lost. Uses
    // RENAME_NOREPLACE; where the file system lacks it, checks and renames.
    // Returns 0 or the errno value (EEXIST when the destination exists).
    static int renameNoReplace(const QString &source, const QString &destination);

    // Writes text to the optional error out-parameter of the engine's functions.
    static void setError(QString *error, const QString &text)
    {
        if (error)
            *error = text;
    }

    // True when something (a broken link included) exists at path.
    static bool entryExists(const QString &path);
    static bool isLink(const QString &path);
    // A real folder, not a link to one.
    static bool isRealDirectory(const QString &path);
    // A regular file or a link (not a folder, pipe or device).
    static bool isRegularFileOrLink(const QString &path);

private:
    // Removes a folder tree, a file or a link (as a link); true when gone.
    static bool removeEntry(const QString &path);
};
