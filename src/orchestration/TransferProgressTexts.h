#pragma once

#include "transfer/TransferHealth.h"

#include <QString>

// The texts of the progress window and the stall dialog that derive from
// figures, without widgets (so they are tested as tables). Translated in the
// context of the widget that shows them.
class TransferProgressTexts
{
public:
    // "経過時間: ..." for a positive elapsed time; empty for 0 or less (the
    // label keeps its text).
    static QString elapsedText(qint64 elapsedMs);
    // The health line; empty for Normal.
    static QString healthText(TransferHealth health, int idleSeconds);
    // The remaining-time line from a record's eta text.
    static QString etaCaption(const QString &etaText);
    // "-" for no speed, else the size per second ("%1/秒").
    static QString formatSpeed(double bytesPerSecond);
    // Title of the window: the job title, else by mode; a job of this PC
    // alone (lan false) is not titled as a LAN transfer.
    static QString effectiveTitle(const QString &jobTitle, bool planning, bool lan = true);
    // The transfer group's name: "LAN転送", or "転送" for a local job.
    static QString transferGroupTitle(bool lan);
    // The overall line of a run that ended well: all of its bytes (or, with
    // no byte total, all of its files) done, 100 %; empty with neither total.
    static QString finishedOverallText(qint64 totalBytes, int totalFiles);
    // The status text the watchdog puts into a record for a health.
    static QString watchdogStatusText(TransferHealth health, const QString &statusText);

    // Stall dialog: a size with two decimals in powers of 1024.
    static QString stallSizeText(qint64 bytes);
    static QString stallSpeedText(double bytesPerSecond);
};
