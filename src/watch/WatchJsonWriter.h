#pragma once

#include <QByteArray>
#include <QString>

// Compact JSON written straight into bytes, for the watch's large files (the
// state file, the candidate store's form). Building a QJsonObject tree of
// tens of thousands of entries first costs several times the writing, and
// these saves run on the GUI thread.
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
};
