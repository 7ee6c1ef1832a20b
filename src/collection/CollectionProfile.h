#pragma once

#include "collection/CollectionTypes.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One collection job: which peer's share folder is pulled into which local
// folder, how, and with which filters. Each field is stored under a key
// spelled like it; a missing key reads as the default below.
struct CollectionProfile
{
    QString id;
    QString name = QStringLiteral("録画回収");
    bool enabled = false;
    QString peerDeviceId;
    QString shareId;
    QString remoteRelativeRoot;
    QString localDestinationRoot; // "/" separators
    CollectionMode mode = CollectionMode::Preview;
    TransferConflictPolicy conflictPolicy = TransferConflictPolicy::Skip;
    bool preserveRelativeFolders = true;
    bool applySortRules = false;
    QStringList selectedRuleSetIds;
    bool checkOnStartup = true;
    bool autoExecuteOnStartup = false;
    bool runInBackground = false;
    CollectionExistingCheckMode existingCheckMode = CollectionExistingCheckMode::SizeAndMtime;
    bool removeRemoteAfterVerifiedTransfer = true;
    bool removeEmptySourceFolders = false;
    QStringList includeExtensions;
    QStringList excludePatterns = defaultExcludePatterns();
    QDateTime lastSuccessfulScan;
    QDateTime lastSuccessfulRun;

    static QStringList defaultExcludePatterns();
    // Peer, share and local root are set (trimmed); enabled is not tested.
    bool isConfigured() const;

    QJsonObject toJson() const;
    // Never fails: wrong or missing values read as their defaults; an empty
    // id becomes a new one.
    static CollectionProfile fromJson(const QJsonObject &object);
    // A new id: a UUID in lower case, without braces.
    static QString newId();
};

Q_DECLARE_METATYPE(CollectionProfile)
