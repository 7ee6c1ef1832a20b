#pragma once

#include "collection/CollectionTypes.h"

#include <QMetaType>
#include <QString>

// One remote file of a collection plan.
struct CollectionPlanItem
{
    QString relativePath;            // below the profile's remote root
    QString remoteRelativePath;      // share-relative, normalised
    QString localAbsolutePath;       // where it goes, or the local file compared
    QString destinationRelativePath; // below the local root
    QString ruleName;
    QString comparedLocalPath;       // the local file it was compared with, if any
    qint64 remoteSize = 0;
    qint64 remoteMtimeMs = 0;
    qint64 localSize = -1; // -1: no local file compared
    qint64 localMtimeMs = 0;
    CollectionCompareStatus compareStatus = CollectionCompareStatus::RemoteOnly;
    CollectionPlannedAction plannedAction = CollectionPlannedAction::None;
    CollectionItemResult result = CollectionItemResult::None;
    QString note;
    bool sourceWritable = false;
    bool sortApplied = false;

    bool downloads() const
    {
        return plannedAction == CollectionPlannedAction::Copy || plannedAction == CollectionPlannedAction::Move;
    }
};

Q_DECLARE_METATYPE(CollectionPlanItem)
