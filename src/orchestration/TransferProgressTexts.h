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
    // Title of the window: the job title, else by mode.
    static QString effectiveTitle(const QString &jobTitle, bool planning);
    // The status text the watchdog puts into a record for a health.
    static QString watchdogStatusText(TransferHealth health, const QString &statusText);

    // Stall dialog: a size with two decimals in powers of 1024.
    static QString stallSizeText(qint64 bytes);
    static QString stallSpeedText(double bytesPerSecond);
};
