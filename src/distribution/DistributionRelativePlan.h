#pragma once

#include "distribution/DistributionRelativeTask.h"

#include <QList>
#include <QString>

// Result of planFromEntries.
struct DistributionRelativePlan
{
    QList<DistributionRelativeTask> tasks;
    bool ok = false;
    QString message;
};
