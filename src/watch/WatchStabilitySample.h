#pragma once

#include <QtGlobal>

// One observation of a candidate file. A candidate not sampled yet holds a
// size below 0.
struct WatchStabilitySample
{
    qint64 size = -1;
    qint64 mtimeMs = 0; // milliseconds since the Unix epoch
};
