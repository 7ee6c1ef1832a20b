#pragma once

#include <QString>

// One place that turns a path into the key by which paths are compared.
// Windows compared paths case-insensitively and by drive letter; on Linux the
// file system is case-sensitive, so the key is the cleaned absolute path,
// exact to the letter. Every comparison of paths goes through here.
class PathKey
{
public:
    // Cleaned, "/"-separated form; relative paths are left relative.
    static QString normalized(const QString &path);
    // The comparison key of a path (exact on Linux).
    static QString key(const QString &path);
    static bool equal(const QString &a, const QString &b);
    // True when child is parent itself or lies below it (whole components only).
    static bool isSameOrInside(const QString &child, const QString &parent);
    // True when child lies strictly below parent.
    static bool isInside(const QString &child, const QString &parent);
    // Case sensitivity that matches the key, for containers and QString::compare.
    static Qt::CaseSensitivity caseSensitivity() { return Qt::CaseSensitive; }
};
