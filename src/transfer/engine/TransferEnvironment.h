#pragma once

#include <QString>

#include <functional>

// The transfer preferences the engine follows, as values.
struct TransferPreferences
{
    // "operation/nameConflictPolicy": 0 ask-overwrite, 1 auto-rename, 2 skip.
    int nameConflictPolicy = 0;
    // "operation/moveProgressPriority": moves always copy then delete.
    bool moveProgressPriority = false;
};

// What the local engine asks of the rest of the program: the transfer
// settings, the cloud scope of a rename, and presence tests. The presence
// tests use lstat(2), so placeholders and dangling links count as entries
// and a link to a folder is not a folder.
class TransferEnvironment
{
public:
    // The settings room registers where the preferences come from at
    // start-up; each call asks it afresh (from any thread), so a changed
    // setting applies to the next file. Without a source the defaults apply.
    static void setPreferencesSource(std::function<TransferPreferences()> source);
    static TransferPreferences preferences();

    static int nameConflictPolicy() { return preferences().nameConflictPolicy; }
    static bool moveProgressPriority() { return preferences().moveProgressPriority; }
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
