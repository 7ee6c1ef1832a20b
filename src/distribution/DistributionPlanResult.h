#pragma once

#include "reservations/TransferTask.h"

#include <QList>
#include <QString>
#include <QStringList>

// Result of SortDistributionEngine::plan.
struct DistributionPlanResult
{
    QList<TransferTask> tasks;      // execution order
    QStringList targetFolders;      // absolute, unique, sorted
    QString stage;                  // last stage reached
    bool ok = false;
    QString message;
};
