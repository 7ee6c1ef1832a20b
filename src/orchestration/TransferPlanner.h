#pragma once

#include "reservations/TransferTask.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Plans reservation items into transfer tasks.
class TransferPlanner
{
public:
    // The outcome of a planning run; travels through queued signals.
    struct Result
    {
        QList<TransferTask> tasks;
        QStringList targetFolders;
        QString stageText;
        bool ok = false;
        bool cancelled = false;
        QString message;
    };
};

Q_DECLARE_METATYPE(TransferPlanner::Result)
