#pragma once

#include <QByteArray>
#include <QString>

// File names on Linux are bytes, not text. Qt turns bytes that are not valid
// UTF-8 into U+FFFD, so a recording named in Shift_JIS could be listed but
// never opened again. Every path that goes to or comes from a system call
// passes through here instead of QFile::encodeName/decodeName: a byte that is
// not part of valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF (as
// Python's "surrogateescape" does) and turns back into the same byte, so
// decode(encode(x)) and encode(decode(b)) are exact.
class NativePath
{
public:
    static QByteArray encode(const QString &path);
    static QString decode(const QByteArray &bytes);
    static QString decode(const char *bytes, qsizetype length);
    // True when the text holds escaped bytes (a name that is not valid UTF-8).
    static bool hasEscapedBytes(const QString &path);
    // Text for people: escaped bytes are shown as U+FFFD.
    static QString displayText(const QString &path);
    // The display text with native separators, as paths are shown in boxes.
    static QString shownPath(const QString &path);
    // Length in bytes of the encoded form; NAME_MAX applies to this.
    static qsizetype encodedLength(const QString &name);
};
