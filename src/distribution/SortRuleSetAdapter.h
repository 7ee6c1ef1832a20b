#pragma once

#include "distribution/DistributionKeywordRule.h"
#include "sortrules/SortRuleSet.h"

#include <QList>
#include <QString>
#include <QStringList>

// Flattens rule sets into the keyword rules the target matcher works with,
// and answers questions about the sets' unmatched folder and dictionary use.
class SortRuleSetAdapter
{
public:
    static QList<DistributionKeywordRule> keywordRulesFromSet(const SortRuleSet &set);
    // The first set with its unmatched switch on and a non-blank folder name
    // gives that trimmed name; otherwise "該当なし_全体".
    static QString globalNoMatchFolderFromSets(const QList<SortRuleSet> &sets);
    static int countDictionaryUsage(const QList<SortRuleSet> &sets, const QString &dictionaryId);
    // Names of the patterns whose dictionary is not in the live store.
    static QStringList brokenDictionaryPatternNames(const SortRuleSet &set);

    // The pattern that stands in for a set without patterns, made from the
    // set's own file-name part.
    static SortRuleSetCondition setLevelFileNamePattern(const SortRuleSet &set);
    static DistributionKeywordRule ruleFromPattern(const SortRuleSet &set, const SortRuleSetCondition &pattern);
};
