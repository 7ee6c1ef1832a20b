#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>

// Compact JSON written straight into bytes, for the watch's large files (the
// state file, the candidate store's form). Building a QJsonObject tree of
// tens of thousands of entries first costs several times the writing.
//
// The text is what Qt's own compact writer makes of the same values:
// strings as UTF-8 with the same escapes, and a lone surrogate (how
// NativePath keeps a byte of a name that is not UTF-8) as a lowercase
// "\udcXX" escape that Qt's reader and WatchJsonReader turn back into the
// same code unit, so such names survive the file byte for byte.
class WatchJsonWriter
{
public:
    static void appendString(QByteArray &out, const QString &text);
    // "key": (the key is plain ASCII and needs no escape)
    static void appendKey(QByteArray &out, const char *key);
    static void appendNumber(QByteArray &out, qint64 value);
    // A member of an object being written: a comma unless it is the first.
    static void appendMember(QByteArray &out, const char *key, const QString &value, bool first = false);
    static void appendMember(QByteArray &out, const char *key, qint64 value, bool first = false);

    // The same written through a pointer into room the caller made (one
    // resize per entry instead of one per piece): each returns the end of
    // what it wrote. A string takes at most maxStringBytes, a number at
    // most MaxNumberBytes, a member's key its length plus four.
    static constexpr qsizetype MaxNumberBytes = 20;
    static qsizetype maxStringBytes(const QString &text) { return 2 + 6 * text.size(); }
    static char *putString(char *dst, const QString &text);
    static char *putNumber(char *dst, qint64 value);
    // ',"key":' ('"key":' for the first member); the key is a plain literal.
    template<std::size_t N>
    static char *putKey(char *dst, const char (&key)[N], bool first = false)
    {
        if (!first)
            *dst++ = ',';
        *dst++ = '"';
        std::memcpy(dst, key, N - 1);
        dst += N - 1;
        *dst++ = '"';
        *dst++ = ':';
        return dst;
    }
};
