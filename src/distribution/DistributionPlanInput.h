#pragma once

#include "distribution/SortOptions.h"
#include "distribution/SubfolderDictionarySet.h"
#include "sortrules/SortRuleSet.h"
#include "transfer/engine/TransferOperation.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TransferPlanningContext;

// Input of SortDistributionEngine::plan.
struct DistributionPlanInput
{
    QStringList sources;            // files and folders, either separator
    QString destinationRoot;
    TransferOperation operation = TransferOperation::Copy;
    QList<SortRuleSet> ruleSets;    // priority order
    QString noMatchFolderName;      // blank: "該当なし_全体"
    SortOptions options;
    TransferPlanningContext *context = nullptr;
    QList<SubfolderDictionarySet> dictionaries;  // snapshot; empty: the live store
    // False: the plan names its target folders without creating them (a
    // share host creates each one itself, after its own checks).
    bool createFolders = true;
    // False: an empty dictionary list means no dictionaries, not the live
    // store (a peer's job never reads this PC's own dictionaries).
    bool liveDictionariesWhenEmpty = true;
};
