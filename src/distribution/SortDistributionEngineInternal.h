#pragma once

// Shared by the sources of SortDistributionEngine. Not for other modules.
// (SortDistributionEngine.cpp decides files, SortDistributionEnginePlan.cpp
// plans them into tasks and folders.)

#include "app/UiText.h"
#include "distribution/DistributionKeywordRule.h"
#include "distribution/PlanKeywordIndex.h"
#include "distribution/ScannedFileEntry.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SortRuleEvaluator.h"
#include "distribution/SubfolderDictionarySet.h"
#include "distribution/SubfolderTreeNode.h"
#include "sortrules/SortRuleSet.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace SortDistributionEngineInternal {

using DictionaryList = QList<SubfolderDictionarySet>;

const char *const kUnmatchedSetName = QT_TRANSLATE_NOOP("QObject", "(未一致)");

// A keyword rule with its texts trimmed, cleaned and lower-cased once, so a
// plan over many files does not redo that work per file and rule. With a
// plan's keyword index, each text also has its id there.
struct PreparedRule
{
    DistributionKeywordRule rule;
    bool usable = false;
    QString folder;             // cleaned target folder
    QString lowerKeyword;       // keyword rules
    int keywordId = -1;
    QStringList lowerTexts;     // fixed folder groups
    std::vector<int> textIds;
    QList<SubfolderTreeNode> forest;
    std::vector<int> forestIds;  // lower-cased root names
    QString noMatchFolder;       // fixed subfolders: cleaned, never empty
    bool useFixedSubfolders = false;
};

struct PreparedSet
{
    const SortRuleSet *set = nullptr;
    bool gatedByDate = false;
    bool gatedByExtension = false;
    SortRuleEvaluator::PreparedSet gate;
    QList<PreparedRule> rules;
};

// All rules of a plan and the one keyword index they are looked up in. A
// file is scanned once; only the rules one of whose texts occurs in its name
// can claim it, and only those are tried, in set and pattern order.
struct PreparedRules
{
    explicit PreparedRules(const DictionaryList *dictionaries)
        : index(dictionaries)
    {
    }

    PlanKeywordIndex index;
    QList<PreparedSet> sets;
    QList<QPair<int, int>> ordinals;               // rule ordinal -> (set, rule)
    std::vector<std::vector<int>> ordinalsByText;  // text id -> rules it can open
    mutable PlanKeywordIndex::Hits hits;           // of the file being decided
    mutable std::vector<int> candidates;

    bool hasRules() const
    {
        return std::any_of(sets.cbegin(), sets.cend(), [](const PreparedSet &s) { return !s.rules.isEmpty(); });
    }
};

std::unique_ptr<PreparedRules> prepareSets(const QList<SortRuleSet> &ruleSets, const DictionaryList *dictionaries);

struct UnmatchedPlan
{
    SortDistributionEngine::UnmatchedHandling handling = SortDistributionEngine::UnmatchedHandling::ToFolder;
    QString folder;  // for ToFolder: a cleaned, non-empty folder name
    QString setName = uiText(kUnmatchedSetName);  // translated once per plan
};

UnmatchedPlan unmatchedPlanFor(const QList<SortRuleSet> &ruleSets, bool fromRuleSets, bool skipUnmatched,
                               const QString &noMatchFolderName);

enum class Decision { Planned, LeftOut, Stop };

// The folder path of one file below the root as cleaned, non-empty folder
// names, with the unmatched-file choice applied to a file no rule claims.
Decision decideFile(const ScannedFileEntry &entry, const PreparedRules &sets, const UnmatchedPlan &unmatched,
                    QStringList *folders, QString *setName);

} // namespace SortDistributionEngineInternal
