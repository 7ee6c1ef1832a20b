#pragma once

#include "watch/WatchScanKind.h"

#include <QString>

// What the status window shows of one profile's scanning and candidates.
struct WatchScanStatusSnapshot
{
    QString profileId;
    QString profileName;
    QString watchFolder;
    bool scanning = false;
    bool queued = false;
    // The watch folder lies on a share that does not answer now.
    bool folderNotAnswering = false;
    WatchScanKind scanKind = WatchScanKind::Normal;
    qint64 lastScanMs = 0;
    qint64 nextScanMs = 0;
    int detectedCount = 0;
    int waitingCount = 0;
    int readyCount = 0;
    int recordingCount = 0;
    int processingCount = 0;
    int completedCount = 0;
    int previewCompletedCount = 0;
    int skippedCount = 0;
    int failedCount = 0;
};
