#pragma once

#include <QStringList>

// The summary of one watch transfer run, recorded in the history.
struct WatchOutcomeCounts
{
    int successCount = 0;
    int skippedCount = 0;      // source missing, or the destination name taken
    int failedCount = 0;       // failures, and files without result in a run not cancelled
    int sourceChangedCount = 0;
    int deletedSourceCount = 0; // successful moves that removed the source
    // The names of recordings whose source was kept on purpose: changed
    // during the move (filed again once stable), or filed with the source
    // kept beside it (a resumed move that could not prove the source).
    QStringList keptChanged;
    QStringList keptUnproven;

    bool operator==(const WatchOutcomeCounts &other) const = default;
};
