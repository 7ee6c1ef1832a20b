#pragma once

#include "collection/CollectionPlanItem.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The plan of one collection scan.
//
// After planning: remoteScanned = remoteOnly + same + different, and
// items = remoteScanned + ignored. Items that would land on a local path
// an earlier item already takes are "conflict"s with action skip; they are
// counted in different and, in addition, in conflicts.
struct CollectionScanResult
{
    QString profileId;
    QString executionId;
    int remoteScanned = 0;
    int localFiles = 0;
    int remoteOnly = 0;
    int same = 0;
    int different = 0;
    int ignored = 0;
    int conflicts = 0; // part of different: kept from landing on one local path
    qint64 plannedBytes = 0;
    QList<CollectionPlanItem> items;
    bool valid = false;
};

Q_DECLARE_METATYPE(CollectionScanResult)
