#pragma once

#include "lan/protocol/LanDirectoryListResult.h"

#include <QByteArray>
#include <QJsonObject>

// The wire text of a folder listing's answer, written straight into one
// buffer: the same compact JSON, key for key and byte for byte, that a
// QJsonObject of the answer gives, at a fraction of the cost for folders of
// tens of thousands of entries.
class LanDirectoryListJson
{
public:
    // "entries" always; "errorCode" and "errorMessage" only when !ok.
    static QByteArray response(const LanDirectoryListResult &result);

    // The answer read from its parsed object (any peer's text; missing or
    // unusable values keep their defaults). The device id is not set.
    static LanDirectoryListResult fromObject(const QJsonObject &body);

    // The answer read straight from its text, without a QJsonDocument: the
    // same result as fromObject(QJsonDocument::fromJson(text).object()).
    // Anything the reader does not know exactly (unknown or repeated keys,
    // fractions, numbers as text, surrogate escapes, doubtful UTF-8, ...)
    // makes it answer false, and the caller takes the general way.
    static bool parse(const QByteArray &text, LanDirectoryListResult *result);
};
