#pragma once

#include <QString>

// Existence and kind of one file-system entry, asked of the kernel with the
// byte-exact name (NativePath), so names that are not valid UTF-8 are tested
// as they are on disk. QFileInfo would test a mangled name instead.
class NativeFileStatus
{
public:
    // Something exists at the path; a link counts as itself (broken ones too).
    static bool exists(const QString &path);
    // A folder, or a link that leads to one.
    static bool isDirectory(const QString &path);
    // A regular file, or a link that leads to one.
    static bool isFile(const QString &path);
    // The path names a link (not followed).
    static bool isLink(const QString &path);
    // Size in bytes of a regular file (links followed); 0 for anything else.
    static qint64 regularFileSize(const QString &path);
};
