#pragma once

#include "sortrules/SortRuleSet.h"

#include <QString>

// The rules the sidebar's pattern commands follow, free of widgets: when two
// pattern names count as the same, which free name a clashing pattern gets,
// and what each answer to the name-clash question does to the pattern list.
namespace PatternNameRules {

// The answers of the name-clash question, in the order the box offers them.
enum class ClashAnswer { DoNotAdd, SaveUnderOtherName, Overwrite, Merge };

// Id of the first pattern whose name counts as `name` (isSameKeyword), or empty.
QString findClashingPatternId(const SortRuleSet &set, const QString &name);

// `baseName` when no pattern name of the set clashes with it, else the first
// free "baseName (n)" with n counting from 2.
QString getUniquePatternName(const SortRuleSet &set, const QString &baseName);

// A fresh pattern named `name` (trimmed), whose search text is that name.
SortRuleSetCondition newPattern(const QString &name);
// A full copy of `source` with a new id and `suffix` appended to its name.
SortRuleSetCondition duplicatedPattern(const SortRuleSetCondition &source, const QString &suffix);

// Puts `candidate` into `set` as the answer says. `clashId` is the id of the
// clashing pattern (empty: no clash, the candidate is appended). For
// SaveUnderOtherName a new pattern's search text follows its new name when
// `renameSearchText` is set. Returns the id to select afterwards, or empty
// when nothing changed.
QString applyCandidate(SortRuleSet &set, SortRuleSetCondition candidate, const QString &clashId,
                       ClashAnswer answer, bool renameSearchText);

// Swaps the pattern `patternId` with its neighbour (delta -1 up, +1 down).
// False, and nothing changed, at either end or for an unknown id.
bool movePattern(SortRuleSet &set, const QString &patternId, int delta);

} // namespace PatternNameRules
