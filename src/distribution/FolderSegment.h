#pragma once

#include <QString>

// Turns any text into one folder name: trimmed (Unicode white space, the
// ideographic space included), every backslash, slash, colon and control
// character (NUL, the other C0 codes, DEL and the C1 codes) replaced by an
// underscore, and the names "." and ".." (which would point at the folder
// itself or its parent) replaced by underscores of the same length. A blank
// text gives an empty result, which callers treat as "no folder".
QString sanitizeFolderSegment(const QString &text);

// Same cleaning for the last component of a path received from elsewhere:
// only the part after the last slash or backslash is kept, a NUL becomes an
// underscore, and "." / ".." become underscores. Used for file names that peers and listers send.
QString safeBaseName(const QString &path);
