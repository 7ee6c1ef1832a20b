#pragma once

#include <QJsonValue>
#include <QtGlobal>

// Reads integers of the LAN wire records. A JSON number or a text holding a
// number gives its value; numbers that are not finite or lie outside the
// signed 64-bit range never go through an undefined conversion.
class LanWireNumber
{
public:
    // Number: its value, or the fallback when it is not finite or out of
    // range. Text: its value, or 0 when it holds no usable number. Any
    // other type (missing key included): the fallback.
    static qint64 toInt64(const QJsonValue &value, qint64 fallback);
    // A finite double inside the 64-bit range, truncated; false otherwise.
    static bool fromDouble(double value, qint64 *out);
};
