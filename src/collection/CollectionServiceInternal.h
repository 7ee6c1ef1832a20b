#pragma once

// Small helpers shared by the CollectionService translation units.

#include "collection/CollectionPlanItem.h"

#include <QString>
#include <QUuid>

inline QString collectionServiceNewId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline bool collectionServiceDownloads(const CollectionPlanItem &item)
{
    return item.plannedAction == CollectionPlannedAction::Copy || item.plannedAction == CollectionPlannedAction::Move;
}
