#pragma once

#include "watch/WatchExecutionMode.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// One recorded run of a watch profile: when, for which profile, folders and
// rule sets, how, and what became of its files.
struct WatchHistoryEntry
{
    QDateTime timestamp;
    QString profileName;
    QString watchFolder;
    QString destinationFolder;
    QStringList ruleSetIds;
    WatchExecutionMode executionMode = WatchExecutionMode::Preview;
    int successCount = 0;
    int skippedCount = 0;
    int failedCount = 0;
    int sourceChangedCount = 0;
    int deletedSourceCount = 0;
    QString message;

    bool operator==(const WatchHistoryEntry &other) const = default;
};
