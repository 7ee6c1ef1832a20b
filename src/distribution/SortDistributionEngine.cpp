#include "distribution/SortDistributionEngine.h"

#include "distribution/FolderSegment.h"
#include "distribution/SortRuleEvaluator.h"
#include "distribution/SortRuleSetAdapter.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "distribution/SubfolderMatcher.h"
#include "distribution/TransferPlanningContext.h"
#include "platform/PathKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <vector>

namespace {

using DictionaryList = QList<SubfolderDictionarySet>;

QString tr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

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
// plan over many files does not redo that work per file and rule.
struct PreparedRule
{
    DistributionKeywordRule rule;
    bool usable = false;
    QString folder;             // cleaned target folder
    QString lowerKeyword;       // keyword rules
    QStringList lowerTexts;     // fixed folder groups
    QList<SubfolderTreeNode> forest;
    bool useFixedSubfolders = false;
};

struct PreparedSet
{
    const SortRuleSet *set = nullptr;
    bool gatedByDate = false;
    bool gatedByExtension = false;
    QList<PreparedRule> rules;
};

PreparedRule prepareRule(const DistributionKeywordRule &rule)
{
    PreparedRule prepared;
    prepared.rule = rule;
    if (rule.isFixedGroup) {
        for (const QString &text : rule.matchTexts) {
            const QString trimmed = text.trimmed();
            if (!trimmed.isEmpty())
                prepared.lowerTexts.append(trimmed.toLower());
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
    if (rule.subfolderMode != SubfolderMode::Dictionary && rule.subFolderEnabled && !rule.subFolders.isEmpty()) {
        prepared.useFixedSubfolders = true;
        prepared.forest = SubfolderMatcher::buildSubfolderForest(rule.subFolders);
    }
    return prepared;
}

TargetPathMatch dictionaryStep(const QString &fileName, const PreparedRule &prepared, const DictionaryList *dictionaries)
{
    const DistributionKeywordRule &rule = prepared.rule;
    if (rule.dictionaryId.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Sort] Dictionary id empty: file=%1 rule=%2").arg(fileName, rule.setName);
        return {};
    }
    const DictionaryMatchResult match =
        dictionaries ? SubfolderDictionaryStore::matchInSets(*dictionaries, rule.dictionaryId, fileName)
                     : SubfolderDictionaryStore::instance().match(rule.dictionaryId, fileName);
    if (match.matched) {
        const QString subfolder = sanitizeFolderSegment(match.folderName);
        if (subfolder.isEmpty()) {
            qWarning().noquote()
                << QStringLiteral("[Sort] Dictionary folder empty: file=%1 dictionary=%2").arg(fileName, match.setName);
            return {};
        }
        qInfo().noquote() << QStringLiteral("[Sort] Dictionary matched: file=%1 dictionary=%2 entry=%3 keyword=%4")
                                 .arg(fileName, match.setName, match.folderName, match.keyword);
        return TargetPathMatch{TargetMatchKind::Subfolder, QStringList{prepared.folder, subfolder}};
    }
    bool exists = false;
    if (dictionaries) {
        exists = std::any_of(dictionaries->cbegin(), dictionaries->cend(),
                             [&](const SubfolderDictionarySet &set) { return set.id == rule.dictionaryId; });
    } else {
        exists = SubfolderDictionaryStore::instance().setById(rule.dictionaryId).has_value();
    }
    if (!exists) {
        qWarning().noquote()
            << QStringLiteral("[Sort] Dictionary missing: file=%1 dictionaryId=%2").arg(fileName, rule.dictionaryId);
    }
    return {};
}

TargetPathMatch matchPrepared(const PreparedRule &prepared, const QString &fileName, const QString &lowerFileName,
                              const DictionaryList *dictionaries)
{
    if (!prepared.usable)
        return {};
    if (prepared.rule.isFixedGroup) {
        qsizetype hits = 0;
        for (const QString &text : prepared.lowerTexts) {
            if (lowerFileName.contains(text))
                ++hits;
        }
        const bool claimed = prepared.rule.matchMode == FileNameMatchMode::And ? hits == prepared.lowerTexts.size()
                                                                                : hits > 0;
        return claimed ? TargetPathMatch{TargetMatchKind::Folder, QStringList{prepared.folder}} : TargetPathMatch{};
    }
    if (!lowerFileName.contains(prepared.lowerKeyword))
        return {};
    if (prepared.rule.subfolderMode == SubfolderMode::Dictionary)
        return dictionaryStep(fileName, prepared, dictionaries);
    if (prepared.useFixedSubfolders)
        return SubfolderMatcher::matchForest(prepared.folder, prepared.forest, lowerFileName,
                                             prepared.rule.noMatchFolder.trimmed());
    return TargetPathMatch{TargetMatchKind::Folder, QStringList{prepared.folder}};
}

QList<PreparedSet> prepareSets(const QList<SortRuleSet> &ruleSets)
{
    QList<PreparedSet> prepared;
    prepared.reserve(ruleSets.size());
    for (const SortRuleSet &set : ruleSets) {
        PreparedSet entry;
        entry.set = &set;
        entry.gatedByDate = set.hasDateConditions();
        entry.gatedByExtension = set.hasExtensionConditions();
        const QList<DistributionKeywordRule> rules = SortRuleSetAdapter::keywordRulesFromSet(set);
        entry.rules.reserve(rules.size());
        for (const DistributionKeywordRule &rule : rules)
            entry.rules.append(prepareRule(rule));
        prepared.append(entry);
    }
    return prepared;
}

// True when some rule claims the file; fills the segments and the set name.
bool claimFile(const ScannedFileEntry &entry, const QList<PreparedSet> &sets, const DictionaryList *dictionaries,
               QStringList *segments, QString *setName)
{
    const QString lowerFileName = entry.fileName.toLower();
    for (const PreparedSet &set : sets) {
        if (set.rules.isEmpty())
            continue;
        if (set.gatedByDate || set.gatedByExtension) {
            const SortRuleEvaluationContext context = SortRuleEvaluator::buildContext(*set.set, entry, dictionaries);
            if (set.gatedByDate && !context.dateMatched)
                continue;
            if (set.gatedByExtension && !context.extensionMatched)
                continue;
        }
        for (const PreparedRule &rule : set.rules) {
            TargetPathMatch match = matchPrepared(rule, entry.fileName, lowerFileName, dictionaries);
            if (match.claimed()) {
                *segments = match.segments;
                *setName = set.set->name;
                return true;
            }
        }
    }
    return false;
}

// Cancel test and throttled report; answers true when cancelled.
bool cancelOrReport(TransferPlanningContext *context, int current, int total, const QString &path,
                    const QString &stage)
{
    if (!context)
        return false;
    if (context->isCancelled())
        return true;
    TransferPlanningProgress progress;
    progress.current = current;
    progress.total = total;
    progress.currentPath = path;
    progress.stage = stage;
    context->report(progress);
    return false;
}

// Readable files below a folder: hidden entries, broken links and special
// files are left out, hidden folders and links to folders are not entered.
void collectFolderFiles(const QString &folder, QList<QFileInfo> *files)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink()) {
            if (info.isFile() && info.isReadable())
                files->append(info);
            continue;
        }
        if (info.isDir())
            collectFolderFiles(info.filePath(), files);
        else if (info.isFile() && info.isReadable())
            files->append(info);
    }
}

ScannedFileEntry entryFromFile(const QFileInfo &info)
{
    ScannedFileEntry entry;
    entry.filePath = QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
    entry.fileName = info.fileName();
    entry.extension = ScannedFileEntry::extensionOf(entry.fileName);
    entry.size = info.size();
    entry.modifiedTime = info.lastModified();
    entry.createdTime = info.birthTime();
    return entry;
}

struct UnmatchedPlan
{
    SortDistributionEngine::UnmatchedHandling handling = SortDistributionEngine::UnmatchedHandling::ToFolder;
    QString folder;  // for ToFolder: a cleaned, non-empty folder name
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

} // namespace

TargetPathMatch SortDistributionEngine::findTargetPath(const QString &fileName, const DistributionKeywordRule &rule,
                                                       const QList<SubfolderDictionarySet> *dictionaries)
{
    return matchPrepared(prepareRule(rule), fileName, fileName.toLower(), dictionaries);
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
    if (claimFile(entry, prepareSets(ruleSets), dictionaries, segments, setName))
        return true;
    if (skipUnmatched)
        return false;
    *segments = QStringList{unmatchedFolder};
    *setName = tr(kUnmatchedSetName);
    return true;
}

QString SortDistributionEngine::uniqueFolderPath(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

SortDistributionEngine::UnmatchedHandling SortDistributionEngine::unmatchedHandlingFor(const SortRuleSet &set)
{
    if (!set.useGlobalUnmatchedFolder)
        return UnmatchedHandling::LeaveOut;
    if (set.unmatchedAction == UnmatchedFileAction::Exclude)
        return UnmatchedHandling::Fail;
    return set.defaultUnmatchedSubfolder.trimmed().isEmpty() ? UnmatchedHandling::ToRoot : UnmatchedHandling::ToFolder;
}

void SortDistributionEngine::optimizeTaskOrder(QList<TransferTask> &tasks, const SortOptions &options)
{
    struct Keyed
    {
        QString folder;
        TransferTask task;
    };
    const bool byFolder = options.localBeforeNetwork || options.groupByDestinationFolder;
    if (!byFolder && !options.largerFirst)
        return;

    std::vector<Keyed> keyed;
    keyed.reserve(size_t(tasks.size()));
    for (TransferTask &task : tasks)
        keyed.push_back(Keyed{byFolder ? QFileInfo(task.destinationPath).absolutePath() : QString(), std::move(task)});

    const auto bySource = [](const Keyed &a, const Keyed &b) {
        return QString::compare(a.task.sourcePath, b.task.sourcePath, Qt::CaseSensitive) < 0;
    };
    const auto folderLess = [&](const Keyed &a, const Keyed &b) {
        const int c = QString::compare(a.folder, b.folder, Qt::CaseSensitive);
        if (c != 0)
            return c < 0;
        if (options.largerFirst && a.task.size != b.task.size)
            return a.task.size > b.task.size;
        return bySource(a, b);
    };
    const auto sizeLess = [&](const Keyed &a, const Keyed &b) {
        if (a.task.size != b.task.size)
            return a.task.size > b.task.size;
        return bySource(a, b);
    };

    if (options.localBeforeNetwork) {
        const auto networkBegin = std::stable_partition(keyed.begin(), keyed.end(),
                                                        [](const Keyed &k) { return !k.task.networkDestination; });
        std::stable_sort(keyed.begin(), networkBegin, folderLess);
        std::stable_sort(networkBegin, keyed.end(), folderLess);
    } else if (options.groupByDestinationFolder) {
        std::stable_sort(keyed.begin(), keyed.end(), folderLess);
    } else {
        std::stable_sort(keyed.begin(), keyed.end(), sizeLess);
    }

    tasks.clear();
    tasks.reserve(qsizetype(keyed.size()));
    for (Keyed &k : keyed)
        tasks.append(std::move(k.task));
}

DistributionPlanResult SortDistributionEngine::plan(const DistributionPlanInput &input)
{
    DistributionPlanResult result;
    result.stage = tr(kStageScanning);
    TransferPlanningContext *context = input.context;

    if (context && context->isCancelled()) {
        result.message = tr(kCancelled);
        return result;
    }
    if (input.ruleSets.isEmpty()) {
        result.message = tr(kNoRuleSets);
        return result;
    }
    const QList<PreparedSet> sets = prepareSets(input.ruleSets);
    if (std::none_of(sets.cbegin(), sets.cend(), [](const PreparedSet &s) { return !s.rules.isEmpty(); })) {
        result.message = tr(kNoKeywordRules);
        return result;
    }
    const QString root = input.destinationRoot.trimmed().isEmpty() ? QString()
                                                                     : uniqueFolderPath(input.destinationRoot);
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        result.message = tr(QT_TRANSLATE_NOOP("QObject", "振り分け先フォルダが存在しません。"));
        return result;
    }

    QList<QFileInfo> files;
    QString missingMessage;
    for (const QString &source : input.sources) {
        QString path = source;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            missingMessage = tr(QT_TRANSLATE_NOOP("QObject", "存在しないパス: %1")).arg(QDir::toNativeSeparators(path));
            continue;
        }
        if (info.isDir() && !info.isSymLink())
            collectFolderFiles(info.filePath(), &files);
        else if (info.isFile())
            files.append(info);
    }
    if (!missingMessage.isEmpty()) {
        result.message = missingMessage;
        return result;
    }
    if (files.isEmpty()) {
        result.message = tr(kNoFiles);
        return result;
    }

    result.stage = tr(kStageDeciding);
    const QString operationText = operationTypeFromTransferOperation(static_cast<int>(input.operation));
    const UnmatchedPlan unmatched = unmatchedPlanFor(input.ruleSets, input.options.unmatchedFromRuleSets,
                                                     input.options.skipUnmatched, input.noMatchFolderName);
    const DictionaryList *dictionaries = input.dictionaries.isEmpty() ? nullptr : &input.dictionaries;
    const QString rootWithSlash = QDir::fromNativeSeparators(root).endsWith(QLatin1Char('/'))
                                      ? QDir::fromNativeSeparators(root)
                                      : QDir::fromNativeSeparators(root) + QLatin1Char('/');
    QSet<QString> targetFolders;
    QHash<QString, bool> networkByFolder;
    const int total = int(files.size());
    result.tasks.reserve(files.size());

    for (int index = 0; index < total; ++index) {
        const QFileInfo &info = files.at(index);
        const ScannedFileEntry entry = entryFromFile(info);
        if (cancelOrReport(context, index, total, entry.filePath, result.stage)) {
            result.tasks.clear();
            result.targetFolders.clear();
            result.message = tr(kCancelled);
            return result;
        }

        QStringList segments;
        QString setName;
        if (!claimFile(entry, sets, dictionaries, &segments, &setName)) {
            switch (unmatched.handling) {
            case UnmatchedHandling::LeaveOut:
                continue;
            case UnmatchedHandling::Fail:
                result.tasks.clear();
                result.message = tr(kUnmatchedStops).arg(entry.filePath);
                return result;
            case UnmatchedHandling::ToRoot:
                segments.clear();
                break;
            case UnmatchedHandling::ToFolder:
                segments = QStringList{unmatched.folder};
                break;
            }
            setName = tr(kUnmatchedSetName);
        }

        QString folder = rootWithSlash;
        for (const QString &segment : std::as_const(segments)) {
            const QString clean = sanitizeFolderSegment(segment);
            if (!clean.isEmpty())
                folder += clean + QLatin1Char('/');
        }
        folder.chop(1);
        const QString nativeFolder = uniqueFolderPath(folder.isEmpty() ? QStringLiteral("/") : folder);

        TransferTask task;
        task.sourcePath = entry.filePath;
        task.destinationPath = QDir::toNativeSeparators(folder + QLatin1Char('/') + entry.fileName);
        task.operationType = operationText;
        task.size = entry.size;
        task.modifiedTime = entry.modifiedTime;
        task.ruleName = setName;
        auto network = networkByFolder.constFind(nativeFolder);
        if (network == networkByFolder.constEnd())
            network = networkByFolder.insert(nativeFolder, isNetworkDestinationPath(task.destinationPath));
        task.networkDestination = network.value();
        result.tasks.append(task);
        targetFolders.insert(nativeFolder);
    }

    result.stage = tr(kStageOrdering);
    optimizeTaskOrder(result.tasks, input.options);

    QStringList folders(targetFolders.cbegin(), targetFolders.cend());
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    // Nothing is created unless every folder lies inside the root.
    for (const QString &folder : std::as_const(folders)) {
        if (!PathKey::isSameOrInside(folder, root)) {
            result.tasks.clear();
            result.message = tr(QT_TRANSLATE_NOOP("QObject", "転送先が振り分け先フォルダの外にあります: %1")).arg(folder);
            return result;
        }
    }
    for (const QString &folder : std::as_const(folders)) {
        if (!QDir().mkpath(folder)) {
            result.tasks.clear();
            result.message = tr(QT_TRANSLATE_NOOP("QObject", "転送先フォルダを作成できません: %1")).arg(folder);
            return result;
        }
    }
    result.targetFolders = folders;

    result.stage = tr(kStageDone);
    result.ok = !result.tasks.isEmpty();
    result.message = result.ok ? tr(QT_TRANSLATE_NOOP("QObject", "予約 %1 件を生成しました。")).arg(result.tasks.size())
                               : tr(kNothingMatched);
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
        result.message = tr(kNoRuleSets);
        return result;
    }
    const QList<PreparedSet> sets = prepareSets(ruleSets);
    if (std::none_of(sets.cbegin(), sets.cend(), [](const PreparedSet &s) { return !s.rules.isEmpty(); })) {
        result.message = tr(kNoKeywordRules);
        return result;
    }
    if (entries.isEmpty()) {
        result.message = tr(kNoFiles);
        return result;
    }

    const UnmatchedPlan unmatched = unmatchedPlanFor(ruleSets, options.unmatchedFromRuleSets, false,
                                                     SortRuleSetAdapter::globalNoMatchFolderFromSets(ruleSets));
    const QString stage = tr(kStageDeciding);
    const int total = int(entries.size());
    result.tasks.reserve(entries.size());

    for (int index = 0; index < total; ++index) {
        const SortInputEntry &input = entries.at(index);
        if (cancelOrReport(context, index, total, input.path, stage)) {
            result.tasks.clear();
            result.message = tr(kCancelled);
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

        QStringList segments;
        QString setName;
        if (!claimFile(entry, sets, dictionaries, &segments, &setName)) {
            switch (unmatched.handling) {
            case UnmatchedHandling::LeaveOut:
                continue;
            case UnmatchedHandling::Fail:
                result.tasks.clear();
                result.message = tr(kUnmatchedStops).arg(input.path.isEmpty() ? entry.filePath : input.path);
                return result;
            case UnmatchedHandling::ToRoot:
                segments.clear();
                break;
            case UnmatchedHandling::ToFolder:
                segments = QStringList{unmatched.folder};
                break;
            }
            setName = tr(kUnmatchedSetName);
        }

        QStringList parts;
        for (const QString &segment : std::as_const(segments)) {
            const QString clean = sanitizeFolderSegment(segment);
            if (!clean.isEmpty())
                parts.append(clean);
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
        result.tasks.append(task);
    }

    result.ok = !result.tasks.isEmpty();
    result.message = result.ok ? tr(QT_TRANSLATE_NOOP("QObject", "振り分け計画 %1 件を生成しました。")).arg(result.tasks.size())
                               : tr(kNothingMatched);
    return result;
}
