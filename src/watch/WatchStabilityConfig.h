#pragma once

// The stability settings of a candidate's profile (its fields of the same
// names). The sample interval is applied by the caller, not by the verdict.
struct WatchStabilityConfig
{
    int stableIdleSeconds = 300;
    int stableSampleIntervalSeconds = 30;
    int stableSampleCount = 3;
};
