#pragma once

#include "transfer/TransferHealth.h"

#include <QMetaType>
#include <QString>

// Progress of a transfer run; travels through queued signals.
struct ProgressInfo
{
    QString filePath;
    QString fileName;
    QString destinationPath;
    int state = 0; // 0 idle, 1 preparing, 2 copying, 3 fast move, 4 copy then delete
    TransferHealth health = TransferHealth::Normal;
    QString statusText;
    QString processingText;
    QString fileProgressText;
    int filePercent = 0;
    qint64 totalBytes = 0;
    qint64 doneBytes = 0;
    qint64 fileDoneBytes = 0;
    qint64 fileTotalBytes = 0;
    int overallPercent = 0;
    QString overallText;
    int filesDone = 0;
    int filesTotal = 0;
    int skippedFiles = 0;
    int skippedChanged = 0;
    int skippedMissing = 0;
    int skippedExisting = 0;
    qint64 skippedBytes = 0;
    bool countMode = false;
    double speedBytesPerSecond = 0.0;
    QString etaText;
    int idleSeconds = 0;
    qint64 elapsedMs = 0;
};

Q_DECLARE_METATYPE(ProgressInfo)
