#pragma once

#include "update/UpdateReleaseInfo.h"

#include <QString>

// The instructions of the manual-update dialog: which file to fetch and what
// to do with it.
namespace ManualUpdateGuide {

QString packageZipName(const UpdateReleaseInfo &release);
QString launcherFileName(const UpdateReleaseInfo &release);
bool hasDirectLauncherDownload(const UpdateReleaseInfo &release);
QString recommendedText(const UpdateReleaseInfo &release);
QString stepsText(const UpdateReleaseInfo &release);

} // namespace ManualUpdateGuide
