#pragma once

#include <QByteArray>
#include <QStringView>

// Appends JSON text to a buffer byte for byte as QJsonDocument's compact form
// writes it (the same escapes, UTF-8 for everything else, a lone surrogate
// as a lower-case \uXXXX, integers in plain decimal). Large answers such as
// a folder listing are written with it directly, without a QJsonObject per
// entry; the bytes on the wire stay the same.
class LanCompactJson
{
public:
    // A quoted, escaped string.
    static void appendString(QByteArray &out, QStringView text);
    // `"key":` for a plain ASCII key that needs no escape.
    static void appendKey(QByteArray &out, const char *key, bool first);
    static void appendInteger(QByteArray &out, qint64 value);
    static void appendBool(QByteArray &out, bool value);
};
