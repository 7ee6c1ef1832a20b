#include "distribution/SortRuleSetAdapter.h"

#include "distribution/SubfolderDictionaryStore.h"

#include <QCoreApplication>

namespace {

const QString kPatternNoMatchFolder = QStringLiteral("該当なし");

bool usesDictionary(const FileNameCondition &condition, const QString &dictionaryId)
{
    return condition.subfolderMode == SubfolderMode::Dictionary && condition.dictionaryId == dictionaryId;
}

} // namespace

SortRuleSetCondition SortRuleSetAdapter::setLevelFileNamePattern(const SortRuleSet &set)
{
    SortRuleSetCondition pattern;
    pattern.fileNameTabEnabled = set.fileNameTabEnabled;
    pattern.fileNameCondition = set.fileNameCondition;
    pattern.syncConditionToParentFolderName();
    return pattern;
}

DistributionKeywordRule SortRuleSetAdapter::ruleFromPattern(const SortRuleSet &set, const SortRuleSetCondition &pattern)
{
    const FileNameCondition &condition = pattern.fileNameCondition;
    DistributionKeywordRule rule;
    rule.setName = set.name;
    if (condition.fileNameSortMode == FileNameSortMode::FixedFolderGroup) {
        rule.isFixedGroup = true;
        rule.targetFolder = condition.fixedFolderName.trimmed();
        rule.matchTexts = condition.matchTexts;
        rule.matchMode = condition.matchMode;
        return rule;
    }

    rule.keyword = condition.firstCandidate.trimmed();
    const QString parent = pattern.parentFolderName.trimmed();
    rule.targetFolder = parent.isEmpty() ? rule.keyword : parent;
    rule.subfolderMode = condition.subfolderMode;
    rule.dictionaryId = condition.dictionaryId;
    switch (condition.subfolderMode) {
    case SubfolderMode::Dictionary:
        rule.subFolderEnabled = true;
        break;
    case SubfolderMode::Fixed: {
        const QStringList sources = condition.subFolders + QStringList{condition.secondCandidate}
                                    + condition.extraCandidates;
        for (const QString &source : sources) {
            const QString name = source.trimmed();
            if (name.isEmpty() || rule.subFolders.contains(name, Qt::CaseInsensitive))
                continue;
            rule.subFolders.append(name);
        }
        rule.subFolderEnabled = !rule.subFolders.isEmpty();
        break;
    }
    case SubfolderMode::None:
        break;
    }
    const QString noMatch = pattern.parentUnmatchedSubfolder.trimmed();
    rule.noMatchFolder = noMatch.isEmpty() ? kPatternNoMatchFolder : noMatch;
    rule.leaveNoMatchInPlace = pattern.useParentUnmatchedFolder
                               && pattern.parentUnmatchedAction == UnmatchedFileAction::Exclude;
    return rule;
}

QList<DistributionKeywordRule> SortRuleSetAdapter::keywordRulesFromSet(const SortRuleSet &set)
{
    QList<DistributionKeywordRule> rules;
    if (!set.conditions.isEmpty()) {
        rules.reserve(set.conditions.size());
        for (const SortRuleSetCondition &pattern : set.conditions) {
            if (pattern.hasFileNameConditions())
                rules.append(ruleFromPattern(set, pattern));
        }
        return rules;
    }
    if (set.fileNameTabEnabled && set.fileNameCondition.isConfigured()) {
        SortRuleSetCondition pattern = setLevelFileNamePattern(set);
        // The stand-in pattern has no unmatched folder of its own.
        pattern.parentUnmatchedSubfolder.clear();
        rules.append(ruleFromPattern(set, pattern));
    }
    return rules;
}

QString SortRuleSetAdapter::globalNoMatchFolderFromSets(const QList<SortRuleSet> &sets)
{
    for (const SortRuleSet &set : sets) {
        const QString name = set.defaultUnmatchedSubfolder.trimmed();
        if (set.useGlobalUnmatchedFolder && !name.isEmpty())
            return name;
    }
    return QStringLiteral("該当なし_全体");
}

int SortRuleSetAdapter::countDictionaryUsage(const QList<SortRuleSet> &sets, const QString &dictionaryId)
{
    if (dictionaryId.isEmpty())
        return 0;
    int count = 0;
    for (const SortRuleSet &set : sets) {
        if (set.conditions.isEmpty()) {
            if (usesDictionary(set.fileNameCondition, dictionaryId))
                ++count;
            continue;
        }
        for (const SortRuleSetCondition &pattern : set.conditions) {
            if (usesDictionary(pattern.fileNameCondition, dictionaryId))
                ++count;
        }
    }
    return count;
}

QStringList SortRuleSetAdapter::brokenDictionaryPatternNames(const SortRuleSet &set)
{
    const QList<SortRuleSetCondition> patterns =
        set.conditions.isEmpty() ? QList<SortRuleSetCondition>{setLevelFileNamePattern(set)} : set.conditions;
    const SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    QStringList names;
    for (const SortRuleSetCondition &pattern : patterns) {
        const FileNameCondition &condition = pattern.fileNameCondition;
        if (condition.subfolderMode != SubfolderMode::Dictionary || condition.dictionaryId.isEmpty())
            continue;
        if (store.setById(condition.dictionaryId).has_value())
            continue;
        const QString name = pattern.parentFolderName.trimmed();
        names.append(name.isEmpty() ? QCoreApplication::translate("QObject", "(名称未設定パターン)") : name);
    }
    return names;
}
