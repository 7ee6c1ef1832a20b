#pragma once

#include "tools/NumberType.h"

#include <QtGlobal>

// The sequence number of one insert part: row 0 gets `start`, every further
// row `step` more, written as `numberType` says.
struct SequenceConfig
{
    qint32 start = 1;
    qint32 digits = 2;
    qint32 step = 1;
    bool zeroPad = false;
    NumberType numberType = NumberType::Arabic;

    bool operator==(const SequenceConfig &other) const = default;
};
