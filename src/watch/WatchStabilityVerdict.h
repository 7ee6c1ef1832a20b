#pragma once

// The answer to "has this recording settled?". Exactly one flag is true;
// stableHits is the new count of consecutive unchanged samples, which the
// caller stores for the next call.
struct WatchStabilityVerdict
{
    bool ready = false;
    bool waitingSamples = false;
    bool waitingIdle = false;
    bool empty = false;
    int stableHits = 0;
};
