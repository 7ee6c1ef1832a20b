#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// Phase numbers of a planning run as reported by the producers of progress.
enum class PlanningPhase : int {
    None = 0,
    Enumerating = 1,
    EvaluatingRules = 2,
    BuildingPlan = 3,
    ExchangingManifest = 4,
    Transferring = 5,
};

// One progress report of a planning run; travels through queued signals.
struct TransferPlanningProgress
{
    int current = 0;
    int total = 0;
    QString currentPath;
    QString stage;
    QString processingLocation;
    QString directionText;
    PlanningPhase phase = PlanningPhase::None;
    bool collectionMode = false;
    bool collectionFlag = false;
    QStringList ruleNames;
    QString secondaryLabel;
};

Q_DECLARE_METATYPE(TransferPlanningProgress)
