#pragma once

#include "watch/WatchBatchTemplate.h"
#include "watch/WatchBatchTemplateInfo.h"

#include <QList>
#include <QString>

// The ten recorder hook-script templates. Recorders (TVRock, EDCB) run on
// Windows, so the scripts are Windows batch or PowerShell files with CR LF
// line ends and the executable path in Windows form; on Linux a recorder's
// hook runs the executable with the same arguments instead.
//
// cmd expands "%" inside the EDCB batch scripts' values, so a title holding
// "%" can reach the program altered; the PowerShell templates pass the
// values untouched and are the safe choice for EDCB.

// In value order, names and descriptions translated at the time of the call.
QList<WatchBatchTemplateInfo> watchBatchTemplates();
// The finished script for the executable, or the empty text for
// FolderWatchOnly and values outside the catalogue.
QString watchBatchContents(WatchBatchTemplate id, const QString &executablePath);
// Writes the script as UTF-8 without byte-order mark through an atomic save
// (missing folders created first); true when the new file is complete on
// disk. A failure leaves any earlier file unchanged.
bool watchWriteBatchFile(const QString &filePath, const QString &contents);
