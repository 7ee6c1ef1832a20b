#include "ruleeditor/PatternNameRules.h"

#include "sortrules/SortRuleEnums.h"

namespace PatternNameRules {

QString findClashingPatternId(const SortRuleSet &set, const QString &name)
{
    for (const SortRuleSetCondition &pattern : set.conditions) {
        if (isSameKeyword(pattern.parentFolderName, name))
            return pattern.id;
    }
    return {};
}

namespace {
bool nameTaken(const SortRuleSet &set, const QString &name)
{
    for (const SortRuleSetCondition &pattern : set.conditions) {
        if (isSameKeyword(pattern.parentFolderName, name))
            return true;
    }
    return false;
}
} // namespace

QString getUniquePatternName(const SortRuleSet &set, const QString &baseName)
{
    QString candidate = baseName;
    // One try more than there are patterns always finds a free name.
    const int tries = set.conditions.size() + 1;
    for (int counter = 2; nameTaken(set, candidate) && counter <= tries + 1; ++counter)
        candidate = QStringLiteral("%1 (%2)").arg(baseName, QString::number(counter));
    return candidate;
}

SortRuleSetCondition newPattern(const QString &name)
{
    SortRuleSetCondition pattern;
    pattern.id = SortRuleSet::newId();
    pattern.parentFolderName = name.trimmed();
    pattern.fileNameTabEnabled = true;
    pattern.fileNameCondition.firstCandidate = name.trimmed();
    return pattern;
}

SortRuleSetCondition duplicatedPattern(const SortRuleSetCondition &source, const QString &suffix)
{
    SortRuleSetCondition copy = source;
    copy.id = SortRuleSet::newId();
    copy.parentFolderName = source.parentFolderName + suffix;
    return copy;
}

QString applyCandidate(SortRuleSet &set, SortRuleSetCondition candidate, const QString &clashId,
                       ClashAnswer answer, bool renameSearchText)
{
    if (clashId.isEmpty()) {
        set.conditions.append(candidate);
        return candidate.id;
    }
    switch (answer) {
    case ClashAnswer::DoNotAdd:
        return {};
    case ClashAnswer::SaveUnderOtherName:
        candidate.parentFolderName = getUniquePatternName(set, candidate.parentFolderName);
        if (renameSearchText)
            candidate.fileNameCondition.firstCandidate = candidate.parentFolderName;
        set.conditions.append(candidate);
        return candidate.id;
    case ClashAnswer::Overwrite:
        for (SortRuleSetCondition &pattern : set.conditions) {
            if (pattern.id == clashId) {
                candidate.id = clashId;
                pattern = candidate;
                return clashId;
            }
        }
        return {};
    case ClashAnswer::Merge:
        if (SortRuleSetCondition *target = set.conditionById(clashId)) {
            target->mergeWith(candidate);
            return clashId;
        }
        return {};
    }
    return {};
}

bool movePattern(SortRuleSet &set, const QString &patternId, int delta)
{
    int index = -1;
    for (int i = 0; i < set.conditions.size(); ++i) {
        if (set.conditions.at(i).id == patternId) {
            index = i;
            break;
        }
    }
    const int other = index + delta;
    if (index < 0 || other < 0 || other >= set.conditions.size())
        return false;
    set.conditions.swapItemsAt(index, other);
    return true;
}

} // namespace PatternNameRules
