#pragma once

#include "distribution/DistributionKeywordRule.h"
#include "distribution/DistributionPlanInput.h"
#include "distribution/DistributionPlanTimings.h"
#include "distribution/DistributionPlanResult.h"
#include "distribution/DistributionRelativePlan.h"
#include "distribution/ScannedFileEntry.h"
#include "distribution/SortInputEntry.h"
#include "distribution/SortOptions.h"
#include "distribution/SubfolderDictionarySet.h"
#include "distribution/TargetPathMatch.h"
#include "reservations/TransferTask.h"
#include "sortrules/SortRuleSet.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TransferPlanningContext;

// Decides each file's folder from the rule sets and turns files into ordered
// transfer tasks. Stateless and reentrant; runs on the caller's thread.
class SortDistributionEngine
{
public:
    // What happens to a file no rule claims.
    enum class UnmatchedHandling {
        ToFolder,  // into the unmatched folder below the root
        ToRoot,    // directly into the destination root
        LeaveOut,  // not planned; stays where it is
        Fail,      // the planning stops with an error naming the file
    };

    // Whether one rule claims one file name, and the folder path below the
    // root it goes to. dictionaries: a snapshot searched alone, or null for
    // the live dictionary store.
    static TargetPathMatch findTargetPath(const QString &fileName, const DistributionKeywordRule &rule,
                                          const QList<SubfolderDictionarySet> *dictionaries);

    // Scans the sources, decides every file, orders the tasks and creates the
    // destination folders (the only step that changes the disk). timings,
    // when given, receives where the time went.
    static DistributionPlanResult plan(const DistributionPlanInput &input, DistributionPlanTimings *timings = nullptr);

    // Plans files listed elsewhere into "/"-joined relative destinations;
    // touches no disk. With options.unmatchedFromRuleSets the first set's
    // unmatched-file choice applies; otherwise unclaimed entries go to the
    // unmatched folder.
    static DistributionRelativePlan planFromEntries(const QList<SortInputEntry> &entries,
                                                    const QList<SortRuleSet> &ruleSets,
                                                    TransferPlanningContext *context,
                                                    const QList<SubfolderDictionarySet> *dictionaries,
                                                    const SortOptions &options = SortOptions());

    static bool hasUsableKeywordRules(const QList<SortRuleSet> &ruleSets);

    // The per-file decision: gated sets in order, their keyword rules in
    // order, first claim wins. Unclaimed: false with skipUnmatched, else the
    // unmatched folder and the translated "(未一致)". A file that a pattern
    // leaves in place (its own "leave" choice) gets false and no segments.
    static bool matchFileDestination(const ScannedFileEntry &entry, const QList<SortRuleSet> &ruleSets,
                                     const QString &unmatchedFolder, bool skipUnmatched, QStringList *segments,
                                     QString *setName, const QList<SubfolderDictionarySet> *dictionaries);

    // Absolute, cleaned, native separators: the canonical form of a folder.
    static QString uniqueFolderPath(const QString &path);

    // Stable ordering by the options' three switches.
    static void optimizeTaskOrder(QList<TransferTask> &tasks, const SortOptions &options);

    // The unmatched-file choice a rule set's three unmatched fields stand for.
    static UnmatchedHandling unmatchedHandlingFor(const SortRuleSet &set);
};
