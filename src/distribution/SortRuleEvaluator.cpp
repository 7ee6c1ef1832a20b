#include "distribution/SortRuleEvaluator.h"

#include "distribution/DictionaryLookup.h"
#include "distribution/FolderSegment.h"
#include "distribution/SubfolderMatcher.h"
#include "distribution/TargetPathMatch.h"

#include "platform/NativePath.h"
#include "platform/NativeStat.h"

#include <algorithm>
#include <QtDebug>

namespace {

using DictionaryList = QList<SubfolderDictionarySet>;

// Where a dictionary pattern looks: a snapshot list or the live store, or a
// plan's keyword index with the hits of the name being evaluated.
struct Dictionaries
{
    const DictionaryList *list = nullptr;
    const PlanKeywordIndex *index = nullptr;
    const PlanKeywordIndex::Hits *hits = nullptr;

    bool exists(const QString &id) const
    {
        return index ? index->dictionaryExists(id) : DictionaryLookup::exists(id, list);
    }
    DictionaryMatchResult match(const QString &id, const QString &fileName) const
    {
        return index ? index->matchDictionary(id, *hits) : DictionaryLookup::match(id, fileName, list);
    }
};

TargetPathMatch findKeywordTargetPath(const QString &fileName, const QString &keyword, const QString &folder,
                                      bool subfolderSearch, const QStringList &subFolders,
                                      const QString &unmatchedName)
{
    const QString trimmedKeyword = keyword.trimmed();
    if (trimmedKeyword.isEmpty() || !SubfolderMatcher::containsText(fileName.toLower(), trimmedKeyword))
        return {};
    const QString trimmedFolder = folder.trimmed();
    const QString segment = sanitizeFolderSegment(trimmedFolder.isEmpty() ? trimmedKeyword : trimmedFolder);
    if (segment.isEmpty())
        return {};
    if (!subfolderSearch || subFolders.isEmpty())
        return TargetPathMatch{TargetMatchKind::Folder, QStringList{segment}};
    return SubfolderMatcher::matchFixedSubfolders(segment, subFolders, fileName, unmatchedName);
}

bool evaluateNormalFileNameCondition(const FileNameCondition &condition, const SortRuleSetCondition &pattern,
                                     const QString &fileName, QStringList *candidates,
                                     const Dictionaries &dictionaries)
{
    const QStringList pieces = condition.firstCandidate.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString lowerFileName = fileName.toLower();
    const QString parent = pattern.parentFolderName.trimmed();
    const QString unmatched = pattern.parentUnmatchedSubfolder.trimmed();
    for (const QString &piece : pieces) {
        const QString keyword = piece.trimmed();
        const QString folder = parent.isEmpty() ? keyword : parent;
        const QString unmatchedName = unmatched.isEmpty() ? QStringLiteral("該当なし") : unmatched;

        if (condition.subfolderMode == SubfolderMode::Dictionary) {
            if (keyword.isEmpty() || !SubfolderMatcher::containsText(lowerFileName, keyword))
                continue;
            const QString segment = sanitizeFolderSegment(folder);
            if (!dictionaries.exists(condition.dictionaryId)) {
                qWarning().noquote() << QStringLiteral("[Sort] Dictionary missing: file=%1 dictionaryId=%2")
                                            .arg(NativePath::displayText(fileName), condition.dictionaryId);
                continue;
            }
            const DictionaryMatchResult match = dictionaries.match(condition.dictionaryId, fileName);
            if (!match.matched)
                continue;
            const QString subfolder = sanitizeFolderSegment(match.folderName);
            if (subfolder.isEmpty())
                continue;
            *candidates = QStringList{segment, subfolder};
            return true;
        }

        const bool subfolderSearch = condition.subfolderMode == SubfolderMode::Fixed && condition.subFolderEnabled;
        const TargetPathMatch match = findKeywordTargetPath(fileName, keyword, folder, subfolderSearch,
                                                            condition.effectiveSubFolders(), unmatchedName);
        if (match.claimed()) {
            *candidates = match.segments;
            return true;
        }
    }
    return false;
}

bool evaluateGroupCondition(const FileNameCondition &condition, const QString &fileName,
                            SortRuleEvaluationContext *context)
{
    QStringList texts;
    for (const QString &text : condition.matchTexts) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty())
            texts.append(trimmed);
    }
    const QString folder = condition.fixedFolderName.trimmed();
    if (texts.isEmpty() || folder.isEmpty())
        return false;
    const QString lowerFileName = fileName.toLower();
    int hits = 0;
    for (const QString &text : texts) {
        if (SubfolderMatcher::containsText(lowerFileName, text))
            ++hits;
    }
    const bool matched = condition.matchMode == FileNameMatchMode::And ? hits == texts.size() : hits > 0;
    if (matched) {
        context->fileNameGroupResult = sanitizeFolderSegment(folder);
        context->fileNameCandidates.append(context->fileNameGroupResult);
    }
    return matched;
}

bool evaluateExtension(const SortRuleSetCondition &pattern, const QString &fileName, SortRuleEvaluationContext *context)
{
    const QString extension = ScannedFileEntry::extensionOf(fileName);
    if (pattern.extensionMode == ExtensionSortMode::PerGroup) {
        for (const QString &entry : pattern.extensionGroupExtensions) {
            if (normalizeExtensionValue(entry) == extension) {
                context->extensionGroupName = sanitizeFolderSegment(pattern.extensionGroupName);
                return true;
            }
        }
        return false;
    }
    for (const ExtensionPerEntry &entry : pattern.extensionPerEntries) {
        if (normalizeExtensionValue(entry.extension) == extension) {
            context->extensionName = sanitizeFolderSegment(entry.folderName);
            return true;
        }
    }
    return false;
}

// Times the entry lacks are read from its file, when it names one on this
// machine; a peer's listed path is never looked up here.
QDateTime fileTimeFor(const DateSortCondition &condition, const ScannedFileEntry &entry)
{
    const bool mayRead = entry.mayReadLocalFile && !entry.filePath.isEmpty();
    if (condition.fieldType == DateFieldType::CreatedTime) {
        if (entry.createdTime.isValid())
            return entry.createdTime;
        if (mayRead) {
            const NativeStat stat = NativeStat::query(entry.filePath, NativeStat::BirthTime);
            if (stat.ok && stat.hasBirthTime)
                return QDateTime::fromMSecsSinceEpoch(stat.birthMs, Qt::LocalTime);
        }
        return entry.modifiedTime;
    }
    if (entry.modifiedTime.isValid())
        return entry.modifiedTime;
    if (mayRead) {
        const NativeStat stat = NativeStat::query(entry.filePath, NativeStat::ModifiedTime);
        if (stat.ok && stat.hasModifiedTime)
            return QDateTime::fromMSecsSinceEpoch(stat.modifiedMs, Qt::LocalTime);
    }
    return {};
}

bool evaluateDate(const DateSortCondition &condition, const ScannedFileEntry &entry, SortRuleEvaluationContext *context)
{
    const QDateTime time = fileTimeFor(condition, entry);
    const QDate fileDate = time.isValid() ? time.date() : QDate();
    bool matched = false;
    if (!fileDate.isValid()) {
        // An unknown date is earlier than every date and has no year or month.
        matched = condition.compareType == DateCompareType::Before;
    } else {
        switch (condition.compareType) {
        case DateCompareType::Before:
            matched = fileDate < condition.date;
            break;
        case DateCompareType::Between:
            matched = condition.dateEnd.isValid() && condition.date <= fileDate && fileDate <= condition.dateEnd;
            break;
        case DateCompareType::SameDay:
            matched = fileDate == condition.date;
            break;
        case DateCompareType::SameMonth:
            matched = condition.date.isValid() && fileDate.year() == condition.date.year()
                      && fileDate.month() == condition.date.month();
            break;
        case DateCompareType::SameYear:
            matched = condition.date.isValid() && fileDate.year() == condition.date.year();
            break;
        case DateCompareType::After:
        default:
            matched = fileDate > condition.date
                      || (fileDate == condition.date
                          && (!condition.time.isValid()
                              || time.time().msecsSinceStartOfDay() >= condition.time.msecsSinceStartOfDay()));
            break;
        }
    }
    if (matched)
        context->dateParentFolder = sanitizeFolderSegment(condition.parentFolderName);
    return matched;
}

bool evaluateSetCondition(const SortRuleSetCondition &pattern, const ScannedFileEntry &entry,
                          SortRuleEvaluationContext *context, const Dictionaries &dictionaries)
{
    *context = SortRuleEvaluationContext();

    if (pattern.hasFileNameConditions()) {
        const FileNameCondition &condition = pattern.fileNameCondition;
        context->fileNameMatched =
            condition.fileNameSortMode == FileNameSortMode::FixedFolderGroup
                ? evaluateGroupCondition(condition, entry.fileName, context)
                : evaluateNormalFileNameCondition(condition, pattern, entry.fileName, &context->fileNameCandidates,
                                                  dictionaries);
        if (!context->fileNameMatched)
            return false;
    } else {
        context->fileNameMatched = true;
    }

    if (pattern.hasExtensionConditions()) {
        context->extensionMatched = evaluateExtension(pattern, entry.fileName, context);
        if (!context->extensionMatched)
            return false;
    } else {
        context->extensionMatched = true;
    }

    if (pattern.hasDateConditions()) {
        context->dateMatched = evaluateDate(pattern.dateCondition, entry, context);
        if (!context->dateMatched)
            return false;
    } else {
        context->dateMatched = true;
    }

    context->patternMatched = true;
    context->parentFolderName = pattern.parentFolderName.trimmed();
    context->useParentUnmatchedFolder = pattern.useParentUnmatchedFolder;
    context->parentUnmatchedAction = pattern.parentUnmatchedAction;
    context->parentUnmatchedSubfolder = pattern.parentUnmatchedSubfolder;
    return true;
}

SortRuleSetCondition setLevelPattern(const SortRuleSet &set)
{
    SortRuleSetCondition pattern;
    pattern.fileNameTabEnabled = set.fileNameTabEnabled;
    pattern.fileNameCondition = set.fileNameCondition;
    pattern.extensionTabEnabled = set.extensionTabEnabled;
    pattern.extensionMode = set.extensionMode;
    pattern.extensionPerEntries = set.extensionPerEntries;
    pattern.extensionGroupName = set.extensionGroupName;
    pattern.extensionGroupExtensions = set.extensionGroupExtensions;
    pattern.dateTabEnabled = set.dateTabEnabled;
    pattern.dateCondition = set.dateCondition;
    pattern.useParentUnmatchedFolder = false;
    return pattern;
}

} // namespace

SortRuleEvaluationContext SortRuleEvaluator::buildContext(const SortRuleSet &set, const ScannedFileEntry &entry,
                                                          const QList<SubfolderDictionarySet> *dictionaries)
{
    return buildContext(prepare(set), entry, dictionaries);
}

SortRuleEvaluator::PreparedSet SortRuleEvaluator::prepare(const SortRuleSet &set, PlanKeywordIndex *index)
{
    PreparedSet prepared;
    prepared.set = &set;
    for (const SortRuleSetCondition &pattern : set.conditions) {
        if (!pattern.isConfigured())
            continue;
        PreparedPattern entry;
        entry.pattern = &pattern;
        entry.needsKeyword = pattern.hasFileNameConditions()
                             && pattern.fileNameCondition.fileNameSortMode != FileNameSortMode::FixedFolderGroup;
        if (entry.needsKeyword) {
            const QStringList pieces =
                pattern.fileNameCondition.firstCandidate.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &piece : pieces) {
                const QString keyword = piece.trimmed();
                if (!keyword.isEmpty()) {
                    entry.lowerPieces.append(keyword.toLower());
                    if (index)
                        entry.pieceIds.push_back(index->addText(entry.lowerPieces.constLast()));
                }
            }
        }
        prepared.patterns.append(entry);
    }
    return prepared;
}

namespace {

template<typename PieceOccurs>
SortRuleEvaluationContext buildPreparedContext(const SortRuleEvaluator::PreparedSet &prepared,
                                               const ScannedFileEntry &entry, const Dictionaries &dictionaries,
                                               PieceOccurs &&pieceOccurs)
{
    const SortRuleSet &set = *prepared.set;
    SortRuleEvaluationContext context;
    if (!set.conditions.isEmpty()) {
        for (const SortRuleEvaluator::PreparedPattern &pattern : prepared.patterns) {
            // A keyword part none of whose pieces occurs cannot match; the
            // full evaluation would fail without a side effect.
            if (pattern.needsKeyword && !pieceOccurs(pattern))
                continue;
            if (evaluateSetCondition(*pattern.pattern, entry, &context, dictionaries))
                return context;
        }
        return SortRuleEvaluationContext();
    }

    const SortRuleSetCondition pattern = setLevelPattern(set);
    if (evaluateSetCondition(pattern, entry, &context, dictionaries))
        return context;
    context.patternMatched = false;
    context.fileNameMatched = !pattern.hasFileNameConditions();
    context.extensionMatched = !pattern.hasExtensionConditions();
    context.dateMatched = !pattern.hasDateConditions();
    return context;
}

} // namespace

SortRuleEvaluationContext SortRuleEvaluator::buildContext(const PreparedSet &prepared, const ScannedFileEntry &entry,
                                                          const QList<SubfolderDictionarySet> *dictionaries)
{
    const QString lowerFileName = entry.fileName.toLower();
    return buildPreparedContext(prepared, entry, Dictionaries{dictionaries, nullptr, nullptr},
                                [&](const PreparedPattern &pattern) {
                                    return std::any_of(pattern.lowerPieces.cbegin(), pattern.lowerPieces.cend(),
                                                       [&](const QString &piece) { return lowerFileName.contains(piece); });
                                });
}

SortRuleEvaluationContext SortRuleEvaluator::buildContext(const PreparedSet &prepared, const ScannedFileEntry &entry,
                                                          const PlanKeywordIndex &index,
                                                          const PlanKeywordIndex::Hits &hits)
{
    return buildPreparedContext(prepared, entry, Dictionaries{nullptr, &index, &hits},
                                [&](const PreparedPattern &pattern) {
                                    return std::any_of(pattern.pieceIds.cbegin(), pattern.pieceIds.cend(),
                                                       [&](int id) { return hits.has(id); });
                                });
}
