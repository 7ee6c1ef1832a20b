// The planning half of SortDistributionEngine: scanning the sources, turning
// the decided files into ordered tasks and creating their folders.

#include "distribution/SortDistributionEngine.h"

#include "app/UiText.h"
#include "distribution/FolderSegment.h"
#include "distribution/PlanSourceScanner.h"
#include "distribution/SortDistributionEngineInternal.h"
#include "distribution/SortRuleSetAdapter.h"
#include "distribution/TransferPlanningContext.h"
#include "platform/LocalTimeConverter.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "platform/ShareMountMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace {

using SortDistributionEngineInternal::decideFile;
using SortDistributionEngineInternal::Decision;
using SortDistributionEngineInternal::DictionaryList;
using SortDistributionEngineInternal::PreparedRules;
using SortDistributionEngineInternal::prepareSets;
using SortDistributionEngineInternal::UnmatchedPlan;
using SortDistributionEngineInternal::unmatchedPlanFor;

const char *const kStageScanning = QT_TRANSLATE_NOOP("QObject", "スキャン中");
const char *const kStageDeciding = QT_TRANSLATE_NOOP("QObject", "ルール判定中");
const char *const kStageOrdering = QT_TRANSLATE_NOOP("QObject", "最適化中");
const char *const kStageDone = QT_TRANSLATE_NOOP("QObject", "予約作成完了");
const char *const kCancelled = QT_TRANSLATE_NOOP("QObject", "転送準備をキャンセルしました。");
const char *const kNoRuleSets = QT_TRANSLATE_NOOP("QObject", "振り分け条件セットがありません。");
const char *const kNoKeywordRules = QT_TRANSLATE_NOOP("QObject", "振り分けキーワードルールがありません。");
const char *const kNoFiles = QT_TRANSLATE_NOOP("QObject", "対象ファイルがありません。");
const char *const kNothingMatched = QT_TRANSLATE_NOOP("QObject", "条件に一致するファイルがありません。");
const char *const kUnmatchedStops = QT_TRANSLATE_NOOP("QObject", "振り分け条件に一致しないファイルがあります: %1");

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
        // Never into the mount point of a share that went (a bare folder of
        // the local disk now, or another file system).
        if (path.isEmpty() || ShareMountMemory::goneFrom(folder).isGone())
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

QString SortDistributionEngine::uniqueFolderPath(const QString &path)
{
    return PlanSourceScanner::absoluteCleanPath(path);
}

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
