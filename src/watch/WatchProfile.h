#pragma once

#include "transfer/engine/TransferConflictPolicy.h"
#include "watch/WatchExecutionMode.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// One watched recorder folder: which files in it count, where and by which
// saved rule sets they are distributed, how, and how long a file must stay
// unchanged before it is taken. A plain value; the watch service hands copies
// to its scan thread.
class WatchProfile
{
public:
    WatchProfile();

    QString id;
    QString name;
    bool enabled = false;
    QString watchFolder;
    bool includeSubfolders = false;
    QStringList extensions;
    QStringList excludeNameGlobs;
    QString destinationFolder;
    QStringList ruleSetIds;
    TransferConflictPolicy conflictPolicy = TransferConflictPolicy::Skip;
    WatchExecutionMode executionMode = WatchExecutionMode::Preview;
    bool useRecordingEvents = true;
    int stableIdleSeconds = 300;
    int stableSampleIntervalSeconds = 30;
    int stableSampleCount = 3;
    int rescanIntervalSeconds = 120;
    bool processExistingOnStart = false;

    QJsonObject toJson() const;
    // Never fails: a missing key or a value of the wrong JSON type takes the
    // field's default; durations are raised to their lower limits.
    static WatchProfile fromJson(const QJsonObject &object);

    // True when both folders are given and at least one rule set is chosen.
    // Does not look at `enabled`.
    bool isConfigured() const;

    bool operator==(const WatchProfile &other) const = default;
};
