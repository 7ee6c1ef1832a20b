#pragma once

#include "distribution/PlanKeywordIndex.h"
#include "distribution/ScannedFileEntry.h"
#include "distribution/SortRuleEvaluationContext.h"
#include "distribution/SubfolderDictionarySet.h"
#include "sortrules/SortRuleSet.h"

#include <QList>

#include <vector>

// Decides whether one of a set's patterns matches a file as a whole (its
// file-name, extension and date parts together). The planner uses it to gate
// sets that have extension or date parts.
class SortRuleEvaluator
{
public:
    // With a dictionary snapshot, dictionary patterns look only there (as the
    // planner's keyword matching does); without one, the live store is asked.
    static SortRuleEvaluationContext buildContext(const SortRuleSet &set, const ScannedFileEntry &entry,
                                                  const QList<SubfolderDictionarySet> *dictionaries = nullptr);

    // A set made ready for many files: the configured patterns with their
    // keyword pieces lower-cased once, so patterns whose keywords cannot occur
    // in a name are passed over cheaply. Refers to the set, which must outlive it.
    struct PreparedPattern
    {
        const SortRuleSetCondition *pattern = nullptr;
        bool needsKeyword = false;      // keyword file-name part: one piece must occur
        QStringList lowerPieces;
        std::vector<int> pieceIds;      // the pieces in a plan's keyword index
    };
    struct PreparedSet
    {
        const SortRuleSet *set = nullptr;
        QList<PreparedPattern> patterns;
    };
    // With an index (not yet built), the pieces are registered in it.
    static PreparedSet prepare(const SortRuleSet &set, PlanKeywordIndex *index = nullptr);
    // Same result as buildContext on the set.
    static SortRuleEvaluationContext buildContext(const PreparedSet &prepared, const ScannedFileEntry &entry,
                                                  const QList<SubfolderDictionarySet> *dictionaries = nullptr);
    // Same result again, for a set prepared with a plan's index, asking the
    // index (and the hits of the file's name) instead of searching the name
    // and the dictionaries.
    static SortRuleEvaluationContext buildContext(const PreparedSet &prepared, const ScannedFileEntry &entry,
                                                  const PlanKeywordIndex &index, const PlanKeywordIndex::Hits &hits);
};
