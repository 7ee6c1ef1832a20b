#pragma once

#include "collection/CollectionTypes.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One finished collection run (a preview, a failure and a cancel included).
struct CollectionHistoryEntry
{
    QDateTime timestamp;
    QString profileName;
    QString peerDeviceId;
    QString peerName;
    QString shareId;
    QString remoteRoot;
    QString localRoot; // "/" separators
    CollectionMode mode = CollectionMode::Preview;
    int remoteScanned = 0;
    int remoteOnly = 0;
    int same = 0;
    int different = 0;
    int copied = 0;
    int moved = 0;
    int skipped = 0;
    int sourceChanged = 0;
    int failed = 0;
    int remoteDeleteFailed = 0;
    int removedSourceFolders = 0;
    int failedSourceFolderRemovals = 0;
    qint64 bytes = 0;
    qint64 durationMs = 0;
    QString message;
    QString executionId;
    bool sortRulesEnabled = false;
    QStringList ruleSetNames;

    // All 26 keys; an invalid time is written as an empty "timestamp".
    QJsonObject toJson() const;
    static CollectionHistoryEntry fromJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(CollectionHistoryEntry)
