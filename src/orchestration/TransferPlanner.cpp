#include "orchestration/TransferPlanner.h"

#include "distribution/DistributionPlanInput.h"
#include "distribution/DistributionPlanResult.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SortRuleSetAdapter.h"
#include "distribution/TransferPlanningContext.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "reservations/TransferPreferences.h"
#include "settings/SettingsAccessors.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSnapshot.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace {

QString trText(const char *source)
{
    return QCoreApplication::translate("QObject", source);
}

QString cancelledMessage()
{
    return trText("転送準備をキャンセルしました。");
}

// What a source is on disk, by its bytes: links are looked through for the
// size and type, and a dangling link still exists.
struct SourceStat
{
    bool exists = false;
    bool folder = false;
    qint64 size = 0;
    QDateTime modified;
};

SourceStat statSource(const QString &path)
{
    SourceStat result;
    const QByteArray encoded = NativePath::encode(path);
    if (encoded.isEmpty())
        return result;
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0 && ::lstat(encoded.constData(), &st) != 0)
        return result;
    result.exists = true;
    result.folder = S_ISDIR(st.st_mode);
    result.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    result.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    return result;
}

// PathText::childPath, but the bare name when there is no folder.
QString childPathOrName(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

TransferConflictPolicy conflictPolicyFromSetting()
{
    switch (SettingsAccessors::loadNameConflictPolicy()) {
    case NameConflictPolicy::AutoRename:
        return TransferConflictPolicy::AutoRename;
    case NameConflictPolicy::Skip:
        return TransferConflictPolicy::Skip;
    default:
        return TransferConflictPolicy::Overwrite;
    }
}

QList<SortRuleSet> ruleSetsFromJson(const QJsonArray &array)
{
    QList<SortRuleSet> sets;
    sets.reserve(array.size());
    for (const QJsonValue &value : array)
        sets.append(SortRuleSet::fromJson(value.toObject()));
    return sets;
}

QList<SubfolderDictionarySet> dictionariesFromJson(const QJsonArray &array)
{
    QList<SubfolderDictionarySet> dictionaries;
    dictionaries.reserve(array.size());
    for (const QJsonValue &value : array)
        dictionaries.append(SubfolderDictionarySet::fromJson(value.toObject()));
    return dictionaries;
}

QJsonArray ruleSetsToJson(const QList<SortRuleSet> &sets)
{
    QJsonArray array;
    for (const SortRuleSet &set : sets)
        array.append(set.toJson());
    return array;
}

void failResult(TransferPlanner::Result &result, const QString &message, bool cancelled = false)
{
    result.ok = false;
    result.cancelled = cancelled;
    result.message = message;
    result.tasks.clear();
    result.targetFolders.clear();
}

} // namespace

bool TransferPlanner::itemAppliesRules(const TransferReservationItem &item)
{
    return item.applySortRules || item.kind == ReservationKind::SortDistribution;
}

QList<TransferTask> TransferPlanner::buildPlainTasks(const QStringList &sources, const QString &destinationFolder,
                                                     TransferOperation operation, TransferPlanningContext *context)
{
    const TransferConflictPolicy policy = conflictPolicyFromSetting();
    const bool network = isNetworkDestinationPath(destinationFolder);
    const QString operationType = operationTypeFromTransferOperation(int(operation));
    QList<TransferTask> tasks;
    tasks.reserve(sources.size());
    const int total = int(sources.size());
    for (int i = 0; i < total; ++i) {
        const QString &source = sources.at(i);
        if (context) {
            if (context->isCancelled())
                return {};
            TransferPlanningProgress progress;
            progress.current = i;
            progress.total = total;
            progress.currentPath = source;
            progress.stage = trText("転送対象を確認中");
            context->report(progress);
        }
        const SourceStat st = statSource(source);
        if (!st.exists)
            continue;
        TransferTask task;
        task.sourcePath = source;
        task.destinationPath = childPathOrName(destinationFolder, PathText::nameIgnoringTrailingSlashes(source));
        task.operationType = operationType;
        task.size = st.folder ? 0 : st.size;
        task.modifiedTime = st.modified;
        task.networkDestination = network;
        task.status = QStringLiteral("Pending");
        task.conflictPolicy = int(policy);
        tasks.append(task);
    }
    return tasks;
}

TransferPlanner::ItemRules TransferPlanner::resolveRules(const TransferReservationItem &item,
                                                         const SortRuleRepository *repository)
{
    ItemRules rules;
    if (!itemAppliesRules(item))
        return rules;
    if (!item.recoveredRuleSets.isEmpty()) {
        rules.ruleSetsJson = item.recoveredRuleSets;
        rules.dictionariesJson = item.recoveredDictionaries;
        rules.ruleSets = ruleSetsFromJson(item.recoveredRuleSets);
        rules.dictionaries = dictionariesFromJson(item.recoveredDictionaries);
        return rules;
    }
    if (repository) {
        for (const QString &id : item.selectedRuleSetIds) {
            SortRuleSet set = repository->ruleSetById(id);
            if (!set.id.isEmpty())
                rules.ruleSets.append(set);
        }
    }
    QJsonArray capturedSets;
    QJsonArray capturedDictionaries;
    if (!item.autoWatchJob) {
        SortRuleSnapshot::capture(repository, item.selectedRuleSetIds, &capturedSets, &capturedDictionaries);
    } else {
        SortRuleSnapshot::captureFromSavedFiles(item.selectedRuleSetIds, &capturedSets, &capturedDictionaries);
        if (!capturedSets.isEmpty())
            rules.ruleSets = ruleSetsFromJson(capturedSets);
    }
    rules.dictionariesJson = capturedDictionaries;
    rules.dictionaries = dictionariesFromJson(capturedDictionaries);
    rules.ruleSetsJson = ruleSetsToJson(rules.ruleSets);
    return rules;
}

QList<TransferPlanner::ItemRules> TransferPlanner::resolveItemRules(const QList<TransferReservationItem> &items,
                                                                    const SortRuleRepository *repository)
{
    QList<ItemRules> all;
    all.reserve(items.size());
    for (const TransferReservationItem &item : items)
        all.append(resolveRules(item, repository));
    return all;
}

TransferPlanner::Result TransferPlanner::planReservations(const QList<TransferReservationItem> &items,
                                                          const SortRuleRepository *repository,
                                                          const SortOptions &options, TransferPlanningContext *context)
{
    return planReservations(items, resolveItemRules(items, repository), options, context);
}

TransferPlanner::Result TransferPlanner::planReservations(const QList<TransferReservationItem> &items,
                                                          const QList<ItemRules> &rules, const SortOptions &options,
                                                          TransferPlanningContext *context)
{
    Result result;
    result.ok = true;
    result.stageText = trText("スキャン中");
    if (context && context->isCancelled()) {
        failResult(result, cancelledMessage(), true);
        return result;
    }
    if (items.isEmpty()) {
        failResult(result, trText("実行する予約がありません。"));
        return result;
    }

    QSet<QString> folders;
    const int total = int(items.size());
    for (int i = 0; i < total; ++i) {
        const TransferReservationItem &item = items.at(i);
        const int k = i + 1;
        if (context) {
            if (context->isCancelled()) {
                failResult(result, cancelledMessage(), true);
                return result;
            }
            TransferPlanningProgress progress;
            progress.current = i;
            progress.total = total;
            progress.currentPath = item.destinationDir;
            progress.stage = trText("予約 %1/%2 を準備中").arg(k).arg(total);
            context->report(progress);
        }
        if (reservationItemUsesLan(item) || item.sourcePaths.isEmpty() || item.destinationDir.trimmed().isEmpty())
            continue;
        const QString destination = normalizeStoredFilesystemPath(item.destinationDir);
        if (!NativeFileStatus::isDirectory(destination)) {
            failResult(result, trText("予約 %1: 転送先フォルダが見つかりません。").arg(k));
            return result;
        }
        if (!item.applySortRules) {
            QList<TransferTask> tasks = buildPlainTasks(item.sourcePaths, destination, item.operation, nullptr);
            for (TransferTask &task : tasks)
                task.conflictPolicy = int(item.conflictPolicy);
            result.tasks.append(tasks);
            continue;
        }

        const ItemRules itemRules = i < rules.size() ? rules.at(i) : ItemRules();
        if (itemRules.ruleSets.isEmpty()) {
            failResult(result, trText("予約 %1: 振り分け条件セットを1つ以上選択してください。").arg(k));
            return result;
        }
        const bool anyKeywordRule = std::any_of(itemRules.ruleSets.cbegin(), itemRules.ruleSets.cend(),
                                                [](const SortRuleSet &set) {
                                                    return !SortRuleSetAdapter::keywordRulesFromSet(set).isEmpty();
                                                });
        if (!anyKeywordRule) {
            failResult(result, trText("予約 %1: 振り分けキーワードルールがありません。").arg(k));
            return result;
        }

        const SortRuleSet &first = itemRules.ruleSets.first();
        DistributionPlanInput input;
        input.sources = item.sourcePaths;
        input.destinationRoot = destination;
        input.operation = item.operation;
        input.ruleSets = itemRules.ruleSets;
        input.noMatchFolderName = SortRuleSetAdapter::globalNoMatchFolderFromSets(itemRules.ruleSets);
        input.options = options;
        input.options.unmatchedFromRuleSets = true;
        input.options.unmatchedFolderName = first.defaultUnmatchedSubfolder;
        input.options.unmatchedAction = first.unmatchedAction;
        input.options.skipUnmatched =
            first.useGlobalUnmatchedFolder && first.unmatchedAction == UnmatchedFileAction::Exclude;
        input.context = context;
        input.dictionaries = itemRules.dictionaries;

        const DistributionPlanResult planned = SortDistributionEngine::plan(input);
        if (!planned.ok) {
            failResult(result, planned.message);
            return result;
        }
        for (TransferTask task : planned.tasks) {
            task.conflictPolicy = int(item.conflictPolicy);
            result.tasks.append(task);
        }
        for (const QString &folder : planned.targetFolders)
            folders.insert(folder);
    }

    QStringList sorted(folders.cbegin(), folders.cend());
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    result.targetFolders = sorted;
    result.stageText = trText("予約作成完了");
    result.ok = !result.tasks.isEmpty();
    result.message = result.ok ? trText("転送予約 %1 件を生成しました。").arg(result.tasks.size())
                               : trText("転送対象のファイルがありません。");
    return result;
}

QString TransferPlanner::destinationInsideSourceMessage(const QStringList &sources, const QString &destinationFolder,
                                                        TransferOperation operation)
{
    const QString destination = QDir::cleanPath(QDir::fromNativeSeparators(destinationFolder));
    if (destination.isEmpty())
        return QString();
    const bool move = operation == TransferOperation::Move;
    for (const QString &source : sources) {
        const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(source));
        // The text decides first: a source is asked whether it is a folder
        // only when the destination is it or lies below it.
        if (cleaned.isEmpty() || !(PathKey::equal(destination, cleaned) || PathKey::isInside(destination, cleaned))
            || !NativeFileStatus::isDirectory(cleaned))
            continue;
        // A folder copied or moved into itself would never end (and a move
        // would lose the files it already carried); the engine refuses it
        // with these texts, and here it is refused before any planning.
        const QString native = QDir::toNativeSeparators(source);
        if (PathKey::equal(destination, cleaned)) {
            return move ? QCoreApplication::translate("MoveOperation", "同一パスには移動できません: %1").arg(native)
                        : QCoreApplication::translate("CopyOperation", "同一パスにはコピーできません: %1").arg(native);
        }
        if (PathKey::isInside(destination, cleaned)) {
            return move ? QCoreApplication::translate("MoveOperation", "フォルダを自身の配下へ移動できません: %1").arg(native)
                        : QCoreApplication::translate("CopyOperation", "フォルダを自身の配下へコピーできません: %1").arg(native);
        }
    }
    return QString();
}
