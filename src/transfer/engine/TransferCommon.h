#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

// File-system primitives of a move: sizes, size texts, a rename that may
// replace an existing file, and a permanent delete. Failures come back as a
// false result with a message in the optional error text.
struct stat;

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
    // The same with encoded names relative to open folders (or AT_FDCWD).
    static int renameNoReplaceAt(int fromDir, const QByteArray &from, int toDir, const QByteArray &to);

    // Copies everything from the file descriptor in to out, the kernel
    // copying where it can (copy_file_range), plain reads and writes
    // elsewhere. Returns the bytes copied, or -1 with the reason set.
    static qint64 copyContents(int in, int out, qint64 expectedSize, QString *reason);

    // Gives the open file (fd >= 0) or the entry at path (a link itself, not
    // what it points to) the access and modification times of `seen`, both
    // in one call: some shares (bindfs among them) answer a call that leaves
    // the access time out as done and drop the modification time with it.
    // False when the system refused.
    static bool keepTimes(int fd, const QByteArray &path, const struct stat &seen);

    // Writes text to the optional error out-parameter of the engine's functions.
    static void setError(QString *error, const QString &text)
    {
        if (error)
            *error = text;
    }

    // What lstat(2) sees at a path; Special is a pipe, socket or device node.
    enum class EntryKind {
        None,
        File,
        Directory,
        Link,
        Special,
    };
    struct ListedEntry
    {
        QString name; // decoded by NativePath: exact bytes, UTF-8 or not
        EntryKind kind = EntryKind::None;
    };
    static EntryKind entryKind(const QString &path);
    // lstat(2) of path. On a FUSE share it costs one lookup: the kernel
    // takes the attributes from the lookup's own answer instead of asking
    // the share for them again (a share that lets nothing be cached would
    // be asked twice, each call after its delay); everywhere else it is a
    // plain lstat.
    static bool lstatOnce(const QString &path, struct stat *st);
    // lstat(2) of path that asks the file system's server (statx with
    // AT_STATX_FORCE_SYNC), never attributes held from an earlier lookup:
    // the last look at a source before a move deletes it. False with errno set.
    static bool lstatAskingServer(const QString &path, struct stat *st);
    // The same for the entry name in the open folder dirFd (AT_FDCWD: name
    // is a path), and for an open file.
    static bool lstatAskingServerAt(int dirFd, const char *name, struct stat *st);
    static bool fstatAskingServer(int fd, struct stat *st);
    // Whether a FUSE share holds path, by the mount table alone.
    static bool onFuseShare(const QString &path);
    // fstat(2) of a file just opened at path. On a FUSE share the attributes
    // are those the open's own lookup brought, not asked for again; a change
    // after that shows in the plain fstat that follows the read.
    static bool fstatAtOpen(int fd, const QString &path, struct stat *st);
    // The entries of a folder as readdir(3) returns them (names that are not
    // valid UTF-8 included, which QDir would drop), without "." and "..";
    // hidden entries (a leading '.') only with includeHidden. The kind comes
    // from the directory entry; lstat runs only where the file system leaves
    // it unknown. False (with errno in errorNumber) when the folder cannot be read.
    static bool listFolder(const QString &path, bool includeHidden, QList<ListedEntry> *out,
                           int *errorNumber = nullptr);
    // The same for a folder already open (the descriptor stays open).
    static bool listFolder(int folderFd, bool includeHidden, QList<ListedEntry> *out, int *errorNumber = nullptr);
    // mkdir -p through NativePath. created is set when the last folder was
    // made by this call (so nothing can be in it yet but what we put there).
    static bool makePath(const QString &path, bool *created = nullptr);

    // The path made absolute (against the working folder only when it is
    // relative) and cleaned, by text alone: no file-system call.
    static QString absoluteClean(const QString &path);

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
