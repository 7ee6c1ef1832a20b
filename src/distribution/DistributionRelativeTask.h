#pragma once

#include "distribution/SortInputEntry.h"

#include <QString>

// One planned entry of planFromEntries: the entry, and where it goes below
// the destination root ("/"-joined folders and file name).
struct DistributionRelativeTask
{
    QString name;
    QString path;
    QString localPath;
    qint64 size = 0;
    QDateTime modified;
    QDateTime created;
    QString relativeDestination;
    QString setName;  // claiming rule set, or the translated "(未一致)"
};
