#pragma once

#include "update/UpdateApplyCode.h"

#include <QString>

struct UpdateApplyResult
{
    bool applied = false;
    bool rolledBack = false;
    bool targetChanged = false;
    int code = PreparationFailed;
    QString message; // the backup folder on success, the reason otherwise
};
