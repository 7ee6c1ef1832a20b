#pragma once

#include <QString>

// Whether a path below a folder stays below it on disk, not only as text.
// A relative path from outside can be clean and still leave its folder
// through a symbolic link on one of its components, and a path that does
// not exist yet leaves through the link of an ancestor that does. The test
// walks from the folder down with lstat (names as bytes through NativePath),
// refuses any link below the folder, and checks that the deepest existing
// ancestor, with links resolved, lies in the folder with links resolved.
// A link at the folder itself is allowed (a share or receive folder may be
// a link to another disk). Comparisons are exact, as Linux names are.
class BeneathPath
{
public:
    enum class Verdict {
        Inside,     // no link below the folder; the existing part lies inside
        NotBelow,   // the path is not the folder or below it, as text
        Link,       // a component below the folder is a symbolic link
        Escapes,    // the existing part resolves outside the folder
        Unreadable, // a component could not be examined (permissions, I/O)
    };

    // folder and path are absolute; both are cleaned first.
    static Verdict check(const QString &folder, const QString &path);

    // The absolute, cleaned path with links resolved as far as it exists;
    // the part that does not exist is appended as it is.
    static QString resolved(const QString &path);

    // lstat of the path: true for a symbolic link (broken ones too).
    static bool isLink(const QString &path);
};
