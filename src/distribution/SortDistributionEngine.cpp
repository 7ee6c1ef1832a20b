// The deciding half of SortDistributionEngine: keyword rules prepared once,
// matched against a file's name, and the choice for a file no rule claims.

#include "distribution/SortDistributionEngine.h"

#include "app/UiText.h"
#include "distribution/DictionaryLookup.h"
#include "distribution/FolderSegment.h"
#include "distribution/PlanKeywordIndex.h"
#include "distribution/SortDistributionEngineInternal.h"
#include "distribution/SortRuleEvaluator.h"
#include "distribution/SortRuleSetAdapter.h"
#include "distribution/SubfolderMatcher.h"
#include "platform/NativePath.h"

#include <QVarLengthArray>
#include <QtDebug>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using SortDistributionEngineInternal::Decision;
using SortDistributionEngineInternal::DictionaryList;
using SortDistributionEngineInternal::kUnmatchedSetName;
using SortDistributionEngineInternal::PreparedRule;
using SortDistributionEngineInternal::PreparedRules;
using SortDistributionEngineInternal::PreparedSet;
using SortDistributionEngineInternal::prepareSets;
using SortDistributionEngineInternal::UnmatchedPlan;

const QString kDefaultUnmatchedFolder = QStringLiteral("該当なし_全体");

PreparedRule prepareRule(const DistributionKeywordRule &rule, PlanKeywordIndex *index)
{
    PreparedRule prepared;
    prepared.rule = rule;
    if (rule.isFixedGroup) {
        for (const QString &text : rule.matchTexts) {
            const QString trimmed = text.trimmed();
            if (!trimmed.isEmpty()) {
                prepared.lowerTexts.append(trimmed.toLower());
                if (index)
                    prepared.textIds.push_back(index->addText(prepared.lowerTexts.constLast()));
            }
        }
        prepared.folder = sanitizeFolderSegment(rule.targetFolder.trimmed());
        prepared.usable = !prepared.lowerTexts.isEmpty() && !prepared.folder.isEmpty();
        return prepared;
    }
    const QString keyword = rule.keyword.trimmed();
    const QString folderText = rule.targetFolder.trimmed().isEmpty() ? keyword : rule.targetFolder.trimmed();
    prepared.lowerKeyword = keyword.toLower();
    prepared.folder = sanitizeFolderSegment(folderText);
    prepared.usable = !keyword.isEmpty() && !prepared.folder.isEmpty();
    if (index && prepared.usable)
        prepared.keywordId = index->addText(prepared.lowerKeyword);
    if (rule.subfolderMode != SubfolderMode::Dictionary && rule.subFolderEnabled && !rule.subFolders.isEmpty()) {
        prepared.useFixedSubfolders = true;
        prepared.forest = SubfolderMatcher::buildSubfolderForest(rule.subFolders);
        prepared.noMatchFolder = sanitizeFolderSegment(rule.noMatchFolder.trimmed());
        if (prepared.noMatchFolder.isEmpty())
            prepared.noMatchFolder = QStringLiteral("該当なし");
        if (index) {
            for (const SubfolderTreeNode &root : std::as_const(prepared.forest))
                prepared.forestIds.push_back(index->addText(root.name.toLower()));
        }
    }
    return prepared;
}

// Dictionary answers for one rule: from a plan's index and the hits of the
// name, or from the snapshot list / live store for a single call.
struct DictionarySource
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

TargetPathMatch dictionaryStep(const QString &fileName, const PreparedRule &prepared, const DictionarySource &dictionaries)
{
    const DistributionKeywordRule &rule = prepared.rule;
    if (rule.dictionaryId.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Sort] Dictionary id empty: file=%1 rule=%2")
                                    .arg(NativePath::displayText(fileName), rule.setName);
        return {};
    }
    const DictionaryMatchResult match = dictionaries.match(rule.dictionaryId, fileName);
    if (match.matched) {
        const QString subfolder = sanitizeFolderSegment(match.folderName);
        if (subfolder.isEmpty()) {
            qWarning().noquote() << QStringLiteral("[Sort] Dictionary folder empty: file=%1 dictionary=%2")
                                        .arg(NativePath::displayText(fileName), match.setName);
            return {};
        }
        qInfo().noquote() << QStringLiteral("[Sort] Dictionary matched: file=%1 dictionary=%2 entry=%3 keyword=%4")
                                 .arg(NativePath::displayText(fileName), match.setName, match.folderName, match.keyword);
        return TargetPathMatch{TargetMatchKind::Subfolder, QStringList{prepared.folder, subfolder}};
    }
    if (!dictionaries.exists(rule.dictionaryId)) {
        qWarning().noquote() << QStringLiteral("[Sort] Dictionary missing: file=%1 dictionaryId=%2")
                                    .arg(NativePath::displayText(fileName), rule.dictionaryId);
    }
    return {};
}

// With hits (a plan), "occurs" is a lookup; without, a substring search.
TargetPathMatch matchPrepared(const PreparedRule &prepared, const QString &fileName, const QString &lowerFileName,
                              const DictionarySource &dictionaries)
{
    if (!prepared.usable)
        return {};
    const PlanKeywordIndex::Hits *hits = dictionaries.hits;
    if (prepared.rule.isFixedGroup) {
        qsizetype found = 0;
        for (qsizetype i = 0; i < prepared.lowerTexts.size(); ++i) {
            if (hits ? hits->has(prepared.textIds[std::size_t(i)]) : lowerFileName.contains(prepared.lowerTexts.at(i)))
                ++found;
        }
        const bool claimed = prepared.rule.matchMode == FileNameMatchMode::And ? found == prepared.lowerTexts.size()
                                                                                : found > 0;
        return claimed ? TargetPathMatch{TargetMatchKind::Folder, QStringList{prepared.folder}} : TargetPathMatch{};
    }
    if (hits ? !hits->has(prepared.keywordId) : !lowerFileName.contains(prepared.lowerKeyword))
        return {};
    if (prepared.rule.subfolderMode == SubfolderMode::Dictionary)
        return dictionaryStep(fileName, prepared, dictionaries);
    if (prepared.useFixedSubfolders) {
        if (!hits) {
            TargetPathMatch match = SubfolderMatcher::matchForest(prepared.folder, prepared.forest, lowerFileName,
                                                                  prepared.rule.noMatchFolder.trimmed());
            if (match.kind == TargetMatchKind::NoSubfolderHit && prepared.rule.leaveNoMatchInPlace)
                return TargetPathMatch{TargetMatchKind::LeftInPlace, QStringList()};
            return match;
        }
        // The roots whose names occur, in forest order, ranked as the
        // forest walk ranks them.
        QList<SubfolderMatcher::Hit> found;
        for (qsizetype i = 0; i < prepared.forest.size(); ++i) {
            if (hits->has(prepared.forestIds[std::size_t(i)]))
                found.append(SubfolderMatcher::Hit(1, QStringList{prepared.forest.at(i).name}));
        }
        const int best = SubfolderMatcher::bestHitIndex(found);
        if (best < 0) {
            if (prepared.rule.leaveNoMatchInPlace)
                return TargetPathMatch{TargetMatchKind::LeftInPlace, QStringList()};
            return TargetPathMatch{TargetMatchKind::NoSubfolderHit, QStringList{prepared.folder, prepared.noMatchFolder}};
        }
        return TargetPathMatch{TargetMatchKind::Subfolder, QStringList{prepared.folder} + found.at(best).second};
    }
    return TargetPathMatch{TargetMatchKind::Folder, QStringList{prepared.folder}};
}

// How the first rule that claims the file claimed it (None: no rule did);
// fills the segments and the set name. A gated set is tested once, when one
// of its rules is about to be tried.
TargetMatchKind claimFile(const ScannedFileEntry &entry, const PreparedRules &rules, QStringList *segments,
                          QString *setName)
{
    const QString lowerFileName = entry.fileName.toLower();
    rules.index.scan(lowerFileName, &rules.hits);
    std::vector<int> &candidates = rules.candidates;
    candidates.clear();
    for (int id : rules.hits.ids()) {
        const std::vector<int> &opened = rules.ordinalsByText[std::size_t(id)];
        candidates.insert(candidates.end(), opened.begin(), opened.end());
    }
    if (candidates.empty())
        return TargetMatchKind::None;
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    const DictionarySource dictionaries{nullptr, &rules.index, &rules.hits};
    QVarLengthArray<signed char, 32> gate(rules.sets.size());
    std::fill(gate.begin(), gate.end(), 0);  // 0 untested, 1 open, -1 closed
    for (int ordinal : candidates) {
        const auto [s, r] = rules.ordinals.at(ordinal);
        const PreparedSet &set = rules.sets.at(s);
        if (gate[s] == 0) {
            gate[s] = 1;
            if (set.gatedByDate || set.gatedByExtension) {
                const SortRuleEvaluationContext context =
                    SortRuleEvaluator::buildContext(set.gate, entry, rules.index, rules.hits);
                if ((set.gatedByDate && !context.dateMatched) || (set.gatedByExtension && !context.extensionMatched))
                    gate[s] = -1;
            }
        }
        if (gate[s] < 0)
            continue;
        TargetPathMatch match = matchPrepared(set.rules.at(r), entry.fileName, lowerFileName, dictionaries);
        if (match.claimed()) {
            *segments = match.segments;
            *setName = set.set->name;
            return match.kind;
        }
    }
    return TargetMatchKind::None;
}

} // namespace

namespace SortDistributionEngineInternal {

std::unique_ptr<PreparedRules> prepareSets(const QList<SortRuleSet> &ruleSets, const DictionaryList *dictionaries)
{
    auto prepared = std::make_unique<PreparedRules>(dictionaries);
    prepared->sets.reserve(ruleSets.size());
    for (const SortRuleSet &set : ruleSets) {
        PreparedSet entry;
        entry.set = &set;
        entry.gatedByDate = set.hasDateConditions();
        entry.gatedByExtension = set.hasExtensionConditions();
        if (entry.gatedByDate || entry.gatedByExtension)
            entry.gate = SortRuleEvaluator::prepare(set, &prepared->index);
        const QList<DistributionKeywordRule> rules = SortRuleSetAdapter::keywordRulesFromSet(set);
        entry.rules.reserve(rules.size());
        for (const DistributionKeywordRule &rule : rules)
            entry.rules.append(prepareRule(rule, &prepared->index));
        prepared->sets.append(entry);
    }
    prepared->index.build();

    prepared->ordinalsByText.resize(std::size_t(prepared->index.textCount()));
    for (int s = 0; s < prepared->sets.size(); ++s) {
        const PreparedSet &set = prepared->sets.at(s);
        for (int r = 0; r < set.rules.size(); ++r) {
            const int ordinal = int(prepared->ordinals.size());
            prepared->ordinals.append(qMakePair(s, r));
            const PreparedRule &rule = set.rules.at(r);
            if (!rule.usable)
                continue;
            if (rule.rule.isFixedGroup) {
                for (int id : rule.textIds)
                    prepared->ordinalsByText[std::size_t(id)].push_back(ordinal);
            } else {
                prepared->ordinalsByText[std::size_t(rule.keywordId)].push_back(ordinal);
            }
        }
    }
    return prepared;
}

UnmatchedPlan unmatchedPlanFor(const QList<SortRuleSet> &ruleSets, bool fromRuleSets, bool skipUnmatched,
                               const QString &noMatchFolderName)
{
    UnmatchedPlan plan;
    QString folderText = noMatchFolderName.trimmed();
    if (fromRuleSets && !ruleSets.isEmpty()) {
        plan.handling = SortDistributionEngine::unmatchedHandlingFor(ruleSets.first());
        folderText = ruleSets.first().defaultUnmatchedSubfolder.trimmed();
    } else if (skipUnmatched) {
        plan.handling = SortDistributionEngine::UnmatchedHandling::LeaveOut;
    }
    plan.folder = sanitizeFolderSegment(folderText);
    if (plan.folder.isEmpty())
        plan.folder = sanitizeFolderSegment(kDefaultUnmatchedFolder);
    return plan;
}

Decision decideFile(const ScannedFileEntry &entry, const PreparedRules &sets, const UnmatchedPlan &unmatched,
                    QStringList *folders, QString *setName)
{
    QStringList segments;
    const TargetMatchKind claimed = claimFile(entry, sets, &segments, setName);
    if (claimed == TargetMatchKind::LeftInPlace)
        return Decision::LeftOut;
    if (claimed == TargetMatchKind::None) {
        switch (unmatched.handling) {
        case SortDistributionEngine::UnmatchedHandling::LeaveOut:
            return Decision::LeftOut;
        case SortDistributionEngine::UnmatchedHandling::Fail:
            return Decision::Stop;
        case SortDistributionEngine::UnmatchedHandling::ToRoot:
            segments.clear();
            break;
        case SortDistributionEngine::UnmatchedHandling::ToFolder:
            segments = QStringList{unmatched.folder};
            break;
        }
        *setName = unmatched.setName;
    }
    folders->clear();
    for (const QString &segment : std::as_const(segments)) {
        const QString clean = sanitizeFolderSegment(segment);
        if (!clean.isEmpty())
            folders->append(clean);
    }
    return Decision::Planned;
}

} // namespace SortDistributionEngineInternal

TargetPathMatch SortDistributionEngine::findTargetPath(const QString &fileName, const DistributionKeywordRule &rule,
                                                       const QList<SubfolderDictionarySet> *dictionaries)
{
    return matchPrepared(prepareRule(rule, nullptr), fileName, fileName.toLower(),
                         DictionarySource{dictionaries, nullptr, nullptr});
}

bool SortDistributionEngine::hasUsableKeywordRules(const QList<SortRuleSet> &ruleSets)
{
    return std::any_of(ruleSets.cbegin(), ruleSets.cend(), [](const SortRuleSet &set) {
        return !SortRuleSetAdapter::keywordRulesFromSet(set).isEmpty();
    });
}

bool SortDistributionEngine::matchFileDestination(const ScannedFileEntry &entry, const QList<SortRuleSet> &ruleSets,
                                                  const QString &unmatchedFolder, bool skipUnmatched,
                                                  QStringList *segments, QString *setName,
                                                  const QList<SubfolderDictionarySet> *dictionaries)
{
    const TargetMatchKind claimed = claimFile(entry, *prepareSets(ruleSets, dictionaries), segments, setName);
    if (claimed == TargetMatchKind::LeftInPlace) {
        // The pattern keeps the file where it is: no destination at all.
        segments->clear();
        return false;
    }
    if (claimed != TargetMatchKind::None)
        return true;
    if (skipUnmatched)
        return false;
    *segments = QStringList{unmatchedFolder};
    *setName = uiText(kUnmatchedSetName);
    return true;
}

SortDistributionEngine::UnmatchedHandling SortDistributionEngine::unmatchedHandlingFor(const SortRuleSet &set)
{
    if (!set.useGlobalUnmatchedFolder)
        return UnmatchedHandling::LeaveOut;
    if (set.unmatchedAction == UnmatchedFileAction::Exclude)
        return UnmatchedHandling::Fail;
    return set.defaultUnmatchedSubfolder.trimmed().isEmpty() ? UnmatchedHandling::ToRoot : UnmatchedHandling::ToFolder;
}
