#pragma once

#include <QString>

// One progress report as the board shows it; filled per report, then dropped.
struct MarqueeProgressSnapshot
{
    QString title;           // trimmed; empty shows "転送中"
    QString sourceName;      // PC the data comes from
    QString destinationName; // PC the data goes to
    int doneCount = 0;       // negative shows as 0
    int totalCount = 0;      // 0 or less: no count
    QString fileName;        // current file, trimmed
    QString folder;          // shown after an arrow; stands in for a missing file name
    double bytesPerSecond = 0;   // 1 or less, or not finite: no speed
    qint64 remainingSeconds = -1; // negative: no time left
};
