#pragma once

// Shared by the sources of BatchRenameModel. Not for other modules.
// (BatchRenameModel.cpp loads the rows and computes the preview,
// BatchRenameModelRename.cpp runs the renames.)

#include "platform/NativePath.h"
#include "transfer/engine/FileEndpointId.h"

#include <QChar>
#include <QString>

namespace BatchRenameModelInternal {

inline constexpr qsizetype kNameMaxBytes = 255;

inline bool isInvalidChar(char16_t c)
{
    switch (c) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return c <= 31;
    }
}

// Local rows hold absolute paths; only other texts need the "lan:" test.
inline bool isLanText(const QString &text)
{
    return !text.startsWith(QLatin1Char('/')) && FileEndpointId::isLanEncoded(text);
}

enum class NameProblem {
    None,
    Empty,
    InvalidChars,
    TooLong,
};

// A name as the file system takes it: not empty, none of the characters that
// file names cannot hold (nor control characters), not "." or "..", text that
// turns into bytes and back unchanged (no half of a surrogate pair, no escaped
// bytes that would read back as other text), at most NAME_MAX bytes.
inline NameProblem nameProblem(const QString &name)
{
    // One pass over the text: blank, bad characters and the UTF-8 length;
    // only a name holding surrogates (escaped bytes, characters outside the
    // BMP) goes through the encoder.
    bool blank = true;
    bool invalid = false;
    bool surrogates = false;
    qsizetype bytes = 0;
    for (const QChar ch : name) {
        const char16_t c = ch.unicode();
        if (blank && !QChar::isSpace(c))
            blank = false;
        if (isInvalidChar(c))
            invalid = true;
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isSurrogate(c))
            surrogates = true;
        else
            bytes += 3;
    }
    if (blank)
        return NameProblem::Empty;
    if (invalid || name == QLatin1String(".") || name == QLatin1String(".."))
        return NameProblem::InvalidChars;
    if (surrogates) {
        const QByteArray encoded = NativePath::encode(name);
        if (NativePath::decode(encoded) != name)
            return NameProblem::InvalidChars;
        bytes = encoded.size();
    }
    return bytes > kNameMaxBytes ? NameProblem::TooLong : NameProblem::None;
}

// Rows of one folder share the folder text, so most comparisons end at the pointer.
inline bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Splits a local name: a folder keeps its whole name; a file is cut at its
// last dot (".profile" gives an empty base name and the extension "profile").
inline void splitLocalName(const QString &name, bool isDir, QString *baseName, QString *extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (isDir || dot < 0) {
        *baseName = name;
        extension->clear();
        return;
    }
    *baseName = name.left(dot);
    *extension = name.mid(dot + 1);
}

} // namespace BatchRenameModelInternal
