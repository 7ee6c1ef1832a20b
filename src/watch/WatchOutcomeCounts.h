#pragma once

// The summary of one watch transfer run, recorded in the history.
struct WatchOutcomeCounts
{
    int successCount = 0;
    int skippedCount = 0;      // source missing, or the destination name taken
    int failedCount = 0;       // failures, and files without result in a run not cancelled
    int sourceChangedCount = 0;
    int deletedSourceCount = 0; // successful moves that removed the source

    bool operator==(const WatchOutcomeCounts &other) const = default;
};
