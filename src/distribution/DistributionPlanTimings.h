#pragma once

#include <QtGlobal>

// Where the time of one plan went, for measurements: the walk of the sources
// (with the stats the rules need during it), the decisions, the stats of the
// planned files read afterwards, the ordering and the folder creation.
struct DistributionPlanTimings
{
    qint64 scanNs = 0;
    qint64 decideNs = 0;
    qint64 statNs = 0;
    qint64 orderNs = 0;
    qint64 foldersNs = 0;
    qint64 files = 0;       // files the scan found
    bool scanReadTimes = false;  // the scan stat'ed every file (rules need times)
};
