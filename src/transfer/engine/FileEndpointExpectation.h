#pragma once

#include <QtGlobal>

// What a file must still be for a conditional removal: its size in bytes and
// its modification time in milliseconds since the epoch (UTC). A negative
// value is not checked. The time may differ by up to the tolerance, since
// file systems and the wire round times differently.
struct FileEndpointExpectation
{
    static constexpr qint64 kTimeToleranceMs = 2000;

    qint64 size = -1;
    qint64 modifiedMs = -1;

    bool checksSomething() const { return size >= 0 || modifiedMs >= 0; }
};
