#pragma once

#include "watch/WatchStabilityConfig.h"
#include "watch/WatchStabilitySample.h"
#include "watch/WatchStabilityVerdict.h"

#include <QtGlobal>

// Decides from two consecutive samples whether a growing recording has
// settled: an empty file never is; a change starts a new run of unchanged
// samples; an unchanged file is ready once its last change is older than the
// idle time and it has been seen unchanged often enough. Times in
// milliseconds since the epoch; no state, no file-system access.
WatchStabilityVerdict watchEvaluateStability(const WatchStabilitySample &previous,
                                             const WatchStabilitySample &current, int stableHits,
                                             qint64 nowMs, qint64 lastChangeMs,
                                             const WatchStabilityConfig &config);
