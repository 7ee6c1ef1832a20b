#include "watch/WatchStability.h"

#include <limits>

WatchStabilityVerdict watchEvaluateStability(const WatchStabilitySample &previous,
                                             const WatchStabilitySample &current, int stableHits,
                                             qint64 nowMs, qint64 lastChangeMs,
                                             const WatchStabilityConfig &config)
{
    WatchStabilityVerdict verdict;
    if (current.size <= 0) {
        verdict.empty = true;
        verdict.stableHits = 0;
        return verdict;
    }
    if (current.size != previous.size || current.mtimeMs != previous.mtimeMs) {
        verdict.waitingSamples = true;
        verdict.stableHits = 1;
        return verdict;
    }
    // A stored count at the top of int's range must not wrap to negative.
    const int hits = stableHits < std::numeric_limits<int>::max() ? qMax(0, stableHits) + 1 : stableHits;
    verdict.stableHits = hits;
    const qint64 idleMs = qint64(qMax(0, config.stableIdleSeconds)) * 1000;
    const int needed = qMax(1, config.stableSampleCount);
    if (nowMs - lastChangeMs < idleMs)
        verdict.waitingIdle = true;
    else if (hits < needed)
        verdict.waitingSamples = true;
    else
        verdict.ready = true;
    return verdict;
}
