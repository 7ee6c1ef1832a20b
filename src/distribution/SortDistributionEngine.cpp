#include "distribution/SortDistributionEngine.h"

#include "app/UiText.h"
#include "distribution/DictionaryLookup.h"
#include "distribution/FolderSegment.h"
#include "distribution/PlanKeywordIndex.h"
#include "distribution/PlanSourceScanner.h"
#include "distribution/SortRuleEvaluator.h"
#include "distribution/SortRuleSetAdapter.h"
#include "distribution/SubfolderMatcher.h"
#include "distribution/TransferPlanningContext.h"
#include "platform/LocalTimeConverter.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>
#include <QtDebug>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace {

using DictionaryList = QList<SubfolderDictionarySet>;

const char *const kStageScanning = QT_TRANSLATE_NOOP("QObject", "スキャン中");
const char *const kStageDeciding = QT_TRANSLATE_NOOP("QObject", "ルール判定中");
const char *const kStageOrdering = QT_TRANSLATE_NOOP("QObject", "最適化中");
const char *const kStageDone = QT_TRANSLATE_NOOP("QObject", "予約作成完了");
const char *const kCancelled = QT_TRANSLATE_NOOP("QObject", "転送準備をキャンセルしました。");
const char *const kNoRuleSets = QT_TRANSLATE_NOOP("QObject", "振り分け条件セットがありません。");
const char *const kNoKeywordRules = QT_TRANSLATE_NOOP("QObject", "振り分けキーワードルールがありません。");
const char *const kNoFiles = QT_TRANSLATE_NOOP("QObject", "対象ファイルがありません。");
const char *const kNothingMatched = QT_TRANSLATE_NOOP("QObject", "条件に一致するファイルがありません。");
const char *const kUnmatchedSetName = QT_TRANSLATE_NOOP("QObject", "(未一致)");
const char *const kUnmatchedStops = QT_TRANSLATE_NOOP("QObject", "振り分け条件に一致しないファイルがあります: %1");
const QString kDefaultUnmatchedFolder = QStringLiteral("該当なし_全体");

// A keyword rule with its texts trimmed, cleaned and lower-cased once, so a
// plan over many files does not redo that work per file and rule. With a
// plan's keyword index, each text also has its id there.
struct PreparedRule
{
    DistributionKeywordRule rule;
    bool usable = false;
    QString folder;             // cleaned target folder
    QString lowerKeyword;       // keyword rules
    int keywordId = -1;
    QStringList lowerTexts;     // fixed folder groups
    std::vector<int> textIds;
    QList<SubfolderTreeNode> forest;
    std::vector<int> forestIds;  // lower-cased root names
    QString noMatchFolder;       // fixed subfolders: cleaned, never empty
    bool useFixedSubfolders = false;
};

struct PreparedSet
{
    const SortRuleSet *set = nullptr;
    bool gatedByDate = false;
    bool gatedByExtension = false;
    SortRuleEvaluator::PreparedSet gate;
    QList<PreparedRule> rules;
};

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

// All rules of a plan and the one keyword index they are looked up in. A
// file is scanned once; only the rules one of whose texts occurs in its name
// can claim it, and only those are tried, in set and pattern order.
struct PreparedRules
{
    explicit PreparedRules(const DictionaryList *dictionaries)
        : index(dictionaries)
    {
    }

    PlanKeywordIndex index;
    QList<PreparedSet> sets;
    QList<QPair<int, int>> ordinals;               // rule ordinal -> (set, rule)
    std::vector<std::vector<int>> ordinalsByText;  // text id -> rules it can open
    mutable PlanKeywordIndex::Hits hits;           // of the file being decided
    mutable std::vector<int> candidates;

    bool hasRules() const
    {
        return std::any_of(sets.cbegin(), sets.cend(), [](const PreparedSet &s) { return !s.rules.isEmpty(); });
    }
};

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

// Cancel test and throttled report; answers true when cancelled.
bool cancelOrReport(TransferPlanningContext *context, int current, int total, const QString &path,
                    const QString &stage)
{
    if (!context)
        return false;
    if (context->isCancelled())
        return true;
    // The report is built only when the throttle lets it out.
    if (!context->wantsReport(current, total))
        return false;
    TransferPlanningProgress progress;
    progress.current = current;
    progress.total = total;
    progress.currentPath = NativePath::displayText(path);
    progress.stage = stage;
    context->report(progress);
    return false;
}

// Whether some set's date part reads file times, and whether one reads the
// birth time: then every file is stat'ed during the scan for what the gate
// needs (and the task's size and time with it).
bool setsReadTimes(const QList<SortRuleSet> &ruleSets, bool *birthTime)
{
    bool times = false;
    *birthTime = false;
    for (const SortRuleSet &set : ruleSets) {
        if (!set.hasDateConditions())
            continue;
        times = true;
        if (set.dateTabEnabled && set.dateCondition.fieldType == DateFieldType::CreatedTime)
            *birthTime = true;
        for (const SortRuleSetCondition &pattern : set.conditions) {
            if (pattern.dateTabEnabled && pattern.dateCondition.fieldType == DateFieldType::CreatedTime)
                *birthTime = true;
        }
    }
    return times;
}

ScannedFileEntry entryFromFile(const PlanSourceScanner::File &file, const LocalTimeConverter &clock)
{
    ScannedFileEntry entry;
    entry.filePath = file.path;
    entry.fileName = file.fileName();
    entry.extension = ScannedFileEntry::extensionOf(entry.fileName);
    if (file.statDone) {
        entry.size = file.size;
        if (file.hasModifiedTime)
            entry.modifiedTime = clock.fromMSecsSinceEpoch(file.modifiedMs);
        if (file.hasBirthTime)
            entry.createdTime = clock.fromMSecsSinceEpoch(file.birthMs);
        // Whatever the file system could tell was read; asking again gives nothing more.
        entry.mayReadLocalFile = false;
    }
    return entry;
}

// Creates the planned folders by their bytes (names that are not UTF-8
// included), each with its missing parents. Folders known to exist (the root,
// and every folder made or found before) are not looked at again, so a new
// folder below a known one costs one mkdir.
class FolderMaker
{
public:
    explicit FolderMaker(const QString &root) { m_known.insert(NativePath::encode(root)); }

    // True when the folder exists afterwards.
    bool make(const QString &folder)
    {
        const QByteArray path = NativePath::encode(folder);
        if (path.isEmpty())
            return false;
        // The nearest known ancestor, then every missing level below it.
        qsizetype start = path.size();
        while (start > 0 && !m_known.contains(path.left(start)))
            start = path.lastIndexOf('/', start - 1);
        for (qsizetype slash = path.indexOf('/', start + 1);; slash = path.indexOf('/', slash + 1)) {
            const QByteArray level = slash < 0 ? path : path.left(slash);
            if (level.isEmpty())
                continue;
            if (::mkdir(level.constData(), 0777) != 0) {
                struct stat st;
                if (errno != EEXIST || ::stat(level.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                    return false;
            }
            m_known.insert(level);
            if (slash < 0)
                break;
        }
        return true;
    }

private:
    QSet<QByteArray> m_known;
};

struct UnmatchedPlan
{
    SortDistributionEngine::UnmatchedHandling handling = SortDistributionEngine::UnmatchedHandling::ToFolder;
    QString folder;  // for ToFolder: a cleaned, non-empty folder name
    QString setName = uiText(kUnmatchedSetName);  // translated once per plan
};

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

enum class Decision { Planned, LeftOut, Stop };

// The folder path of one file below the root as cleaned, non-empty folder
// names, with the unmatched-file choice applied to a file no rule claims.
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

} // namespace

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

QString SortDistributionEngine::uniqueFolderPath(const QString &path)
{
    return PlanSourceScanner::absoluteCleanPath(path);
}

SortDistributionEngine::UnmatchedHandling SortDistributionEngine::unmatchedHandlingFor(const SortRuleSet &set)
{
    if (!set.useGlobalUnmatchedFolder)
        return UnmatchedHandling::LeaveOut;
    if (set.unmatchedAction == UnmatchedFileAction::Exclude)
        return UnmatchedHandling::Fail;
    return set.defaultUnmatchedSubfolder.trimmed().isEmpty() ? UnmatchedHandling::ToRoot : UnmatchedHandling::ToFolder;
}

namespace {

bool isCleanAbsoluteBelowRoot(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2 || path.endsWith(QLatin1Char('/'))
        || path.endsWith(QLatin1String("/.")) || path.endsWith(QLatin1String("/..")))
        return false;
    return !path.contains(QLatin1String("//")) && !path.contains(QLatin1String("/./"))
           && !path.contains(QLatin1String("/../"));
}

// The folder a destination path lies in, as QFileInfo::absolutePath gives
// it; planned paths are clean and absolute, so the cut is enough for them.
QString destinationFolder(const QString &path)
{
    if (!isCleanAbsoluteBelowRoot(path))
        return QFileInfo(path).absolutePath();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

namespace {

// Stable ordering of tasks whose destination folders are known as ranks in
// the case-sensitive order of the folder texts. Keys are compared before the
// tasks are touched; a source path is compared only between tasks of the
// same folder and size.
void orderByKeys(QList<TransferTask> &tasks, const std::vector<int> &folderRank, const SortOptions &options)
{
    const bool byFolder = options.localBeforeNetwork || options.groupByDestinationFolder;
    struct Keyed
    {
        int folderRank = 0;
        int index = 0;
        qint64 size = 0;
    };
    std::vector<Keyed> keyed(std::size_t(tasks.size()));
    for (qsizetype i = 0; i < tasks.size(); ++i)
        keyed[std::size_t(i)] = Keyed{byFolder ? folderRank[std::size_t(i)] : 0, int(i), tasks.at(i).size};

    const TransferTask *data = tasks.constData();
    const auto bySource = [data](const Keyed &a, const Keyed &b) {
        return QString::compare(data[a.index].sourcePath, data[b.index].sourcePath, Qt::CaseSensitive) < 0;
    };
    const bool largerFirst = options.largerFirst;
    const auto folderLess = [&](const Keyed &a, const Keyed &b) {
        if (a.folderRank != b.folderRank)
            return a.folderRank < b.folderRank;
        if (largerFirst && a.size != b.size)
            return a.size > b.size;
        return bySource(a, b);
    };
    const auto sizeLess = [&](const Keyed &a, const Keyed &b) {
        if (a.size != b.size)
            return a.size > b.size;
        return bySource(a, b);
    };

    if (options.localBeforeNetwork) {
        const auto networkBegin = std::stable_partition(
            keyed.begin(), keyed.end(), [data](const Keyed &k) { return !data[k.index].networkDestination; });
        std::stable_sort(keyed.begin(), networkBegin, folderLess);
        std::stable_sort(networkBegin, keyed.end(), folderLess);
    } else if (options.groupByDestinationFolder) {
        std::stable_sort(keyed.begin(), keyed.end(), folderLess);
    } else {
        std::stable_sort(keyed.begin(), keyed.end(), sizeLess);
    }

    QList<TransferTask> ordered;
    ordered.reserve(tasks.size());
    for (const Keyed &k : keyed)
        ordered.append(std::move(tasks[k.index]));
    tasks = std::move(ordered);
}

// Ranks of folder texts in case-sensitive order: rank[id] for text id.
std::vector<int> ranksOf(const std::vector<QString> &folderTexts)
{
    std::vector<int> byText(folderTexts.size());
    for (std::size_t i = 0; i < byText.size(); ++i)
        byText[i] = int(i);
    std::sort(byText.begin(), byText.end(), [&](int a, int b) {
        return QString::compare(folderTexts[std::size_t(a)], folderTexts[std::size_t(b)], Qt::CaseSensitive) < 0;
    });
    std::vector<int> rank(folderTexts.size());
    for (std::size_t r = 0; r < byText.size(); ++r)
        rank[std::size_t(byText[r])] = int(r);
    return rank;
}

} // namespace

void SortDistributionEngine::optimizeTaskOrder(QList<TransferTask> &tasks, const SortOptions &options)
{
    const bool byFolder = options.localBeforeNetwork || options.groupByDestinationFolder;
    if (!byFolder && !options.largerFirst)
        return;
    std::vector<int> folderRank;
    if (byFolder) {
        QHash<QString, int> folderIds;
        std::vector<QString> folderTexts;
        folderRank.resize(std::size_t(tasks.size()));
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const QString folder = destinationFolder(tasks.at(i).destinationPath);
            auto it = folderIds.constFind(folder);
            if (it == folderIds.constEnd()) {
                it = folderIds.insert(folder, int(folderTexts.size()));
                folderTexts.push_back(folder);
            }
            folderRank[std::size_t(i)] = it.value();
        }
        const std::vector<int> rank = ranksOf(folderTexts);
        for (int &r : folderRank)
            r = rank[std::size_t(r)];
    }
    orderByKeys(tasks, folderRank, options);
}

DistributionPlanResult SortDistributionEngine::plan(const DistributionPlanInput &input, DistributionPlanTimings *timings)
{
    QElapsedTimer phase;
    DistributionPlanTimings spent;
    const auto lap = [&](qint64 *slot) {
        *slot = phase.nsecsElapsed();
        phase.restart();
    };
    // Reported on every way out, also when the plan stops early.
    const auto report = qScopeGuard([&]() {
        if (timings)
            *timings = spent;
    });
    DistributionPlanResult result;
    result.stage = uiText(kStageScanning);
    TransferPlanningContext *context = input.context;

    if (context && context->isCancelled()) {
        result.message = uiText(kCancelled);
        return result;
    }
    if (input.ruleSets.isEmpty()) {
        result.message = uiText(kNoRuleSets);
        return result;
    }
    const DictionaryList *dictionaries =
        input.dictionaries.isEmpty() && input.liveDictionariesWhenEmpty ? nullptr : &input.dictionaries;
    const std::unique_ptr<PreparedRules> prepared = prepareSets(input.ruleSets, dictionaries);
    const PreparedRules &sets = *prepared;
    if (!sets.hasRules()) {
        result.message = uiText(kNoKeywordRules);
        return result;
    }
    const QString root = input.destinationRoot.trimmed().isEmpty() ? QString()
                                                                     : uniqueFolderPath(input.destinationRoot);
    if (root.isEmpty() || !NativeStat::query(root, NativeStat::Type).directory) {
        result.message = uiText(QT_TRANSLATE_NOOP("QObject", "振り分け先フォルダが存在しません。"));
        return result;
    }

    bool readBirthTimes = false;
    const bool readTimes = setsReadTimes(input.ruleSets, &readBirthTimes);
    const unsigned taskFields = NativeStat::Size | NativeStat::ModifiedTime;
    PlanSourceScanner scanner(readTimes ? taskFields | (readBirthTimes ? NativeStat::BirthTime : 0u) : 0u);
    spent.scanReadTimes = readTimes;
    phase.start();
    QString missingMessage;
    for (const QString &source : input.sources) {
        QString missing;
        if (!scanner.addSource(source, &missing)) {
            missingMessage = uiText(QT_TRANSLATE_NOOP("QObject", "存在しないパス: %1"))
                                 .arg(NativePath::displayText(QDir::toNativeSeparators(missing)));
        }
    }
    if (!missingMessage.isEmpty()) {
        result.message = missingMessage;
        return result;
    }
    const std::vector<PlanSourceScanner::File> &files = scanner.files();
    lap(&spent.scanNs);
    spent.files = qint64(files.size());
    if (files.empty()) {
        result.message = uiText(kNoFiles);
        return result;
    }

    result.stage = uiText(kStageDeciding);
    const LocalTimeConverter clock;
    const QString operationText = operationTypeFromTransferOperation(static_cast<int>(input.operation));
    const UnmatchedPlan unmatched = unmatchedPlanFor(input.ruleSets, input.options.unmatchedFromRuleSets,
                                                     input.options.skipUnmatched, input.noMatchFolderName);
    const QString rootWithSlash = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // Target folders by id: their texts, whether each is on a network file
    // system, and the folder of every task.
    QHash<QString, int> folderIds;
    std::vector<QString> folderTexts;
    std::vector<char> folderOnNetwork;
    std::vector<int> taskFolders;
    const int total = int(files.size());
    result.tasks.reserve(total);
    std::vector<int> taskFiles;
    taskFiles.reserve(std::size_t(total));

    for (int index = 0; index < total; ++index) {
        const PlanSourceScanner::File &file = files[std::size_t(index)];
        if (cancelOrReport(context, index, total, file.path, result.stage)) {
            result.tasks.clear();
            result.targetFolders.clear();
            result.message = uiText(kCancelled);
            return result;
        }
        const ScannedFileEntry entry = entryFromFile(file, clock);

        QStringList segments;
        QString setName;
        const Decision decision = decideFile(entry, sets, unmatched, &segments, &setName);
        if (decision == Decision::LeftOut)
            continue;
        if (decision == Decision::Stop) {
            result.tasks.clear();
            result.message = uiText(kUnmatchedStops).arg(NativePath::displayText(entry.filePath));
            return result;
        }

        // The root is clean and absolute and every segment is one cleaned
        // folder name, so joining them gives the canonical folder directly.
        QString folder = rootWithSlash;
        for (const QString &segment : std::as_const(segments))
            folder += segment + QLatin1Char('/');
        folder.chop(1);
        const QString nativeFolder = folder.isEmpty() ? QStringLiteral("/") : folder;

        TransferTask task;
        task.sourcePath = entry.filePath;
        task.destinationPath = folder + QLatin1Char('/') + entry.fileName;
        task.operationType = operationText;
        task.size = entry.size;
        task.modifiedTime = entry.modifiedTime;
        task.ruleName = setName;
        auto known = folderIds.constFind(nativeFolder);
        if (known == folderIds.constEnd()) {
            known = folderIds.insert(nativeFolder, int(folderTexts.size()));
            folderTexts.push_back(nativeFolder);
            folderOnNetwork.push_back(isNetworkDestinationPath(task.destinationPath));
        }
        task.networkDestination = folderOnNetwork[std::size_t(known.value())];
        taskFolders.push_back(known.value());
        result.tasks.append(std::move(task));
        taskFiles.push_back(index);
    }

    lap(&spent.decideNs);

    // Sizes and times of the planned files, when the scan did not read them.
    if (!readTimes) {
        scanner.statFiles(taskFiles, taskFields);
        for (qsizetype t = 0; t < result.tasks.size(); ++t) {
            const PlanSourceScanner::File &file = files[std::size_t(taskFiles[std::size_t(t)])];
            TransferTask &task = result.tasks[t];
            task.size = file.size;
            task.modifiedTime = file.hasModifiedTime ? clock.fromMSecsSinceEpoch(file.modifiedMs) : QDateTime();
        }
    }

    lap(&spent.statNs);

    result.stage = uiText(kStageOrdering);
    // The folders' order serves both the tasks and the folder creation.
    const std::vector<int> rank = ranksOf(folderTexts);
    QStringList folders(qsizetype(folderTexts.size()));
    for (std::size_t id = 0; id < folderTexts.size(); ++id)
        folders[rank[id]] = folderTexts[id];
    if (input.options.localBeforeNetwork || input.options.groupByDestinationFolder || input.options.largerFirst) {
        std::vector<int> taskRank(taskFolders.size());
        for (std::size_t t = 0; t < taskFolders.size(); ++t)
            taskRank[t] = rank[std::size_t(taskFolders[t])];
        orderByKeys(result.tasks, taskRank, input.options);
    }
    lap(&spent.orderNs);

    // Nothing is created unless every folder lies inside the root. The root
    // and the folders are clean, so a prefix test is the whole test.
    for (const QString &folder : std::as_const(folders)) {
        if (folder != root && !folder.startsWith(rootWithSlash)) {
            result.tasks.clear();
            result.message = uiText(QT_TRANSLATE_NOOP("QObject", "転送先が振り分け先フォルダの外にあります: %1"))
                                 .arg(NativePath::displayText(folder));
            return result;
        }
    }
    FolderMaker maker(root);
    for (const QString &folder : std::as_const(folders)) {
        if (input.createFolders && !maker.make(folder)) {
            result.tasks.clear();
            result.message = uiText(QT_TRANSLATE_NOOP("QObject", "転送先フォルダを作成できません: %1"))
                                 .arg(NativePath::displayText(folder));
            return result;
        }
    }
    result.targetFolders = folders;
    lap(&spent.foldersNs);

    result.stage = uiText(kStageDone);
    result.ok = !result.tasks.isEmpty();
    result.message = result.ok ? uiText(QT_TRANSLATE_NOOP("QObject", "予約 %1 件を生成しました。")).arg(result.tasks.size())
                               : uiText(kNothingMatched);
    if (!result.ok)
        result.targetFolders.clear();
    return result;
}

DistributionRelativePlan SortDistributionEngine::planFromEntries(const QList<SortInputEntry> &entries,
                                                                 const QList<SortRuleSet> &ruleSets,
                                                                 TransferPlanningContext *context,
                                                                 const QList<SubfolderDictionarySet> *dictionaries,
                                                                 const SortOptions &options)
{
    DistributionRelativePlan result;
    if (ruleSets.isEmpty()) {
        result.message = uiText(kNoRuleSets);
        return result;
    }
    const std::unique_ptr<PreparedRules> prepared = prepareSets(ruleSets, dictionaries);
    const PreparedRules &sets = *prepared;
    if (!sets.hasRules()) {
        result.message = uiText(kNoKeywordRules);
        return result;
    }
    if (entries.isEmpty()) {
        result.message = uiText(kNoFiles);
        return result;
    }

    const UnmatchedPlan unmatched = unmatchedPlanFor(ruleSets, options.unmatchedFromRuleSets, false,
                                                     SortRuleSetAdapter::globalNoMatchFolderFromSets(ruleSets));
    const QString stage = uiText(kStageDeciding);
    const int total = int(entries.size());
    result.tasks.reserve(entries.size());

    for (int index = 0; index < total; ++index) {
        const SortInputEntry &input = entries.at(index);
        if (cancelOrReport(context, index, total, input.path, stage)) {
            result.tasks.clear();
            result.message = uiText(kCancelled);
            return result;
        }

        ScannedFileEntry entry;
        entry.filePath = input.localPath.isEmpty() ? QDir::fromNativeSeparators(input.path)
                                                   : QDir::toNativeSeparators(input.localPath);
        // Only the last component of a listed name is used, so a name sent
        // by a peer can never climb out of the destination.
        entry.fileName = safeBaseName(!input.name.isEmpty()       ? input.name
                                      : !input.path.isEmpty() ? input.path
                                                              : input.localPath);
        entry.extension = ScannedFileEntry::extensionOf(entry.fileName);
        entry.size = input.size;
        entry.modifiedTime = input.modified;
        entry.createdTime = input.created;
        entry.listedPath = input.path;
        // A peer's entry without a local copy names no file here.
        entry.mayReadLocalFile = input.localPath.startsWith(QLatin1Char('/'));

        QStringList parts;
        QString setName;
        const Decision decision = decideFile(entry, sets, unmatched, &parts, &setName);
        if (decision == Decision::LeftOut)
            continue;
        if (decision == Decision::Stop) {
            result.tasks.clear();
            result.message =
                uiText(kUnmatchedStops).arg(NativePath::displayText(input.path.isEmpty() ? entry.filePath : input.path));
            return result;
        }
        if (!entry.fileName.isEmpty())
            parts.append(entry.fileName);

        DistributionRelativeTask task;
        task.name = input.name.isEmpty() ? entry.fileName : input.name;
        task.path = input.path;
        task.localPath = input.localPath;
        task.size = input.size;
        task.modified = input.modified;
        task.created = input.created;
        task.relativeDestination = parts.join(QLatin1Char('/'));
        task.setName = setName;
        result.tasks.append(std::move(task));
    }

    result.ok = !result.tasks.isEmpty();
    result.message = result.ok ? uiText(QT_TRANSLATE_NOOP("QObject", "振り分け計画 %1 件を生成しました。")).arg(result.tasks.size())
                               : uiText(kNothingMatched);
    return result;
}
