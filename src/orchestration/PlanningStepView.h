#pragma once

#include "transfer/TransferPlanningProgress.h"

#include <QString>

// What the progress window's planning area shows for one planning report:
// the sort list (rule-based distribution) or the collection list (LAN
// collection, optionally with distribution). Widget-free, so every phase is a
// table row in the tests. Texts in the progress window's context.
struct PlanningStepView
{
    static constexpr int kStepCount = 4;

    QString groupTitle;
    QString title;
    QString detail1;
    bool detail1Visible = false;
    QString detail2;
    bool detail2Visible = false;
    QString steps[kStepCount];
    bool stepVisible[kStepCount] = {false, false, false, false};
    QString note;
    // The compact page's line while planning.
    QString compactText;

    static PlanningStepView fromProgress(const TransferPlanningProgress &progress);

    // Markers, each two characters: pending, current, done.
    static QString pendingMarker() { return QStringLiteral("○ "); }
    static QString currentMarker() { return QStringLiteral("▶ "); }
    static QString doneMarker() { return QStringLiteral("✓ "); }
};
