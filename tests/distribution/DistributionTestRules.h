#pragma once

// Small builders for rule sets in the distribution tests.

#include "distribution/SubfolderDictionarySet.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSet.h"

#include <QDate>
#include <QStringList>

namespace DistributionTest {

inline SortRuleSetCondition keywordPattern(const QString &keyword, const QString &parent = QString())
{
    SortRuleSetCondition pattern;
    pattern.fileNameTabEnabled = true;
    pattern.fileNameCondition.fileNameSortMode = FileNameSortMode::NormalCandidates;
    pattern.fileNameCondition.firstCandidate = keyword;
    pattern.parentFolderName = parent;
    return pattern;
}

inline SortRuleSetCondition fixedSubfolderPattern(const QString &keyword, const QStringList &subFolders)
{
    SortRuleSetCondition pattern = keywordPattern(keyword);
    pattern.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
    pattern.fileNameCondition.subFolderEnabled = true;
    pattern.fileNameCondition.subFolders = subFolders;
    return pattern;
}

inline SortRuleSetCondition dictionaryPattern(const QString &keyword, const QString &dictionaryId)
{
    SortRuleSetCondition pattern = keywordPattern(keyword);
    pattern.fileNameCondition.subfolderMode = SubfolderMode::Dictionary;
    pattern.fileNameCondition.dictionaryId = dictionaryId;
    return pattern;
}

inline SortRuleSetCondition groupPattern(const QString &folder, const QStringList &texts, FileNameMatchMode mode)
{
    SortRuleSetCondition pattern;
    pattern.fileNameTabEnabled = true;
    pattern.fileNameCondition.fileNameSortMode = FileNameSortMode::FixedFolderGroup;
    pattern.fileNameCondition.fixedFolderName = folder;
    pattern.fileNameCondition.matchTexts = texts;
    pattern.fileNameCondition.matchMode = mode;
    return pattern;
}

inline SortRuleSetCondition extensionPattern(const QStringList &extensions)
{
    SortRuleSetCondition pattern;
    pattern.fileNameTabEnabled = false;
    pattern.extensionTabEnabled = true;
    pattern.extensionMode = ExtensionSortMode::PerExtension;
    for (const QString &extension : extensions)
        pattern.extensionPerEntries.append(ExtensionPerEntry{extension, extension});
    return pattern;
}

inline SortRuleSetCondition withDate(SortRuleSetCondition pattern, DateCompareType type, const QDate &date,
                                     const QTime &time = QTime(), const QDate &dateEnd = QDate())
{
    pattern.dateTabEnabled = true;
    pattern.dateCondition.compareType = type;
    pattern.dateCondition.date = date;
    pattern.dateCondition.time = time;
    pattern.dateCondition.dateEnd = dateEnd;
    return pattern;
}

inline SortRuleSet ruleSet(const QString &name, const QList<SortRuleSetCondition> &patterns)
{
    SortRuleSet set;
    set.id = name;
    set.name = name;
    set.conditions = patterns;
    return set;
}

// Saves, beside what the rule store holds, one rule set that files the names
// holding `keyword` into a folder of that name. Its id; empty when it cannot
// be saved.
inline QString saveKeywordRuleSet(const QString &keyword)
{
    SortRuleRepository repository;
    repository.load();
    SortRuleSet set = ruleSet(keyword, {keywordPattern(keyword)});
    set.id.clear();
    repository.upsert(set);
    return repository.save() ? set.id : QString();
}

inline SubfolderDictionarySet dictionary(const QString &id, const QList<QPair<QString, QStringList>> &entries)
{
    SubfolderDictionarySet set;
    set.id = id;
    set.name = id + QStringLiteral("-name");
    for (const auto &entry : entries)
        set.entries.append(SubfolderDictionaryEntry::create(entry.first, entry.second));
    return set;
}

} // namespace DistributionTest
