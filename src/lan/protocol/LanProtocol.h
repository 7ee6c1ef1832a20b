#pragma once

#include <QString>

// Wire-level vocabulary of the LAN protocol shared by both sides.
class LanProtocol
{
public:
    // The Japanese user text of a snake_case wire error code, through the
    // translation table ("QObject" context). Codes are compared exactly;
    // an unknown code, the empty one included, gives the generic failure text.
    static QString userErrorMessage(const QString &code);
};
