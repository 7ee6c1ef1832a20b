#pragma once

#include "distribution/ScannedFileEntry.h"
#include "distribution/SortRuleEvaluationContext.h"
#include "distribution/SubfolderDictionarySet.h"
#include "sortrules/SortRuleSet.h"

#include <QList>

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
};
