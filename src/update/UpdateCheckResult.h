#pragma once

#include "update/UpdateCheckStatus.h"
#include "update/UpdateReleaseInfo.h"

#include <QMetaType>
#include <QString>

// What one release check reports.
struct UpdateCheckResult
{
    UpdateCheckStatus status = UpdateCheckStatus::CheckFailed;
    UpdateReleaseInfo release;
    QString currentVersion;
    QString error;
};

Q_DECLARE_METATYPE(UpdateCheckResult)
