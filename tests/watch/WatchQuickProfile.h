#pragma once

#include "watch/WatchProfile.h"
#include "watch/WatchProfileStore.h"

#include <QString>

namespace WatchTest {

// A move profile filing by one rule set, enabled, with subfolders: it takes
// a recording after a few seconds of quiet (two samples 5 s apart) and
// rescans every 15 s, so a test sees a recording filed within a minute.
inline WatchProfile quickMoveProfile(const QString &id, const QString &name, const QString &watchFolder,
                                     const QString &destinationFolder, const QString &ruleSetId)
{
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.id = id;
    p.name = name;
    p.enabled = true;
    p.watchFolder = watchFolder;
    p.destinationFolder = destinationFolder;
    p.includeSubfolders = true;
    p.ruleSetIds = {ruleSetId};
    p.executionMode = WatchExecutionMode::Move;
    p.stableIdleSeconds = 3;
    p.stableSampleIntervalSeconds = 5;
    p.stableSampleCount = 2;
    p.rescanIntervalSeconds = 15;
    return p;
}

} // namespace WatchTest
