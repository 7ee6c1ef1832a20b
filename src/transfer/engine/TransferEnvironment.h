#pragma once

#include <QString>

// What the local engine asks of the rest of the program: the transfer
// settings, the cloud scope of a rename, and presence tests. The presence
// tests use lstat(2), so placeholders and dangling links count as entries
// and a link to a folder is not a folder.
class TransferEnvironment
{
public:
    // "operation/nameConflictPolicy": 0 ask-overwrite, 1 auto-rename, 2 skip.
    static int nameConflictPolicy();
    // "operation/moveProgressPriority": moves always copy then delete.
    static bool moveProgressPriority();
    // Whether something is at path, counting entries the file information
    // cannot see (cloud placeholders, broken links).
    static bool entryVisible(const QString &path);
    // Whether the entry is a real folder (a link to a folder is not).
    static bool entryIsDirectory(const QString &path);
    // True when an entry exists at path that QFileInfo does not report;
    // isDirectory tells whether it is a folder.
    static bool cloudEntryAttributes(const QString &path, bool *isDirectory);
    // A move may be a rename: same volume and the same cloud scope.
    static bool allowsFastRenameMove(const QString &source, const QString &destination);
};
