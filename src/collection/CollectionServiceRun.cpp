#include "collection/CollectionService.h"
#include "collection/CollectionServiceInternal.h"

#include "collection/CollectionLocalWalker.h"
#include "collection/CollectionPendingDelete.h"
#include "collection/CollectionPlanner.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionStateStore.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/TransferPlanningContext.h"
#include "transfer/LanPathSafety.h"
#include "lan/service/LanTransferManager.h"
#include "sortrules/SortRuleRepository.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QDateTime>
#include <QDir>
#include <QTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>

void CollectionService::requestShares()
{
    m_sharesRequestId = collectionServiceNewId();
    LanTransferManager::instance()->requestShareList(m_profile.peerDeviceId, m_sharesRequestId);
}

void CollectionService::onShareList(const LanShareListResult &result)
{
    if (!m_running || m_stage != Stage::Connecting || result.requestId != m_sharesRequestId)
        return;
    m_sharesRequestId.clear();
    if (!result.ok) {
        fail(tr("相手PCの共有フォルダ一覧を取得できませんでした: %1")
                 .arg(result.errorMessage.isEmpty() ? result.errorCode : result.errorMessage));
        return;
    }
    bool found = false;
    for (const LanShareInfo &share : result.shares) {
        if (share.id == m_profile.shareId) {
            found = true;
            m_shareWritable = share.writable;
        }
    }
    if (!found) {
        fail(tr("相手PCに共有フォルダが見つかりません: %1").arg(m_profile.shareId));
        return;
    }
    if (m_retryOnly) {
        startDeletes();
        return;
    }
    if (m_executeStored) {
        for (CollectionPlanItem &item : m_lastPlan.items)
            item.sourceWritable = m_shareWritable;
        executePlan();
        return;
    }
    setStage(Stage::Enumerating);
    emitStageProgress(tr("相手PCのファイル一覧を取得しています..."));
    armTimer(m_enumerateLimitMs, tr("相手PCのファイル一覧の取得が時間内に終わりませんでした。"));
    m_enumerateRequestId = collectionServiceNewId();
    QJsonObject payload;
    payload.insert(QStringLiteral("requestId"), m_enumerateRequestId);
    payload.insert(QStringLiteral("shareId"), m_profile.shareId);
    payload.insert(QStringLiteral("sourceFolders"),
                   QJsonArray{CollectionPlanner::normalizeRelativePath(m_profile.remoteRelativeRoot)});
    payload.insert(QStringLiteral("recursive"), true);
    LanTransferManager::instance()->requestEnumerateFiles(m_profile.peerDeviceId, payload);
}

void CollectionService::onEnumerated(const LanEnumerateFilesResult &result)
{
    if (!m_running || m_stage != Stage::Enumerating || result.requestId != m_enumerateRequestId)
        return;
    if (!result.complete) {
        emitStageProgress(tr("相手PCのファイル一覧を取得しています... %1 件").arg(result.receivedCount));
        return;
    }
    m_enumerateRequestId.clear();
    m_stageTimer->stop();
    if (!result.ok) {
        fail(tr("相手PCのファイル一覧を取得できませんでした: %1")
                 .arg(result.errorMessage.isEmpty() ? result.errorCode : result.errorMessage));
        return;
    }
    // Hostile paths stay in the list: the planner shows them as ignored
    // with a note and never gives them a local path.
    m_remoteFiles = result.files;
    log(QStringLiteral("[Collection] remote files=%1").arg(m_remoteFiles.size()));
    startLocalWalk();
}

void CollectionService::startLocalWalk()
{
    setStage(Stage::Walking);
    emitStageProgress(tr("このPCの保存先を確認しています..."));
    m_walkCancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++m_walkGeneration;
    const QString root = m_profile.localDestinationRoot;
    const std::shared_ptr<std::atomic<bool>> cancel = m_walkCancel;
    QPointer<CollectionService> self(this);
    QThreadPool::globalInstance()->start([self, root, cancel, generation] {
        const CollectionLocalWalker::Result walked = CollectionLocalWalker::walk(QDir::cleanPath(root), cancel.get());
        // A root that cannot be listed must not look like an empty library.
        const bool ok = !walked.rootExists || walked.firstUnreadableFolder != QDir::cleanPath(root);
        const QList<CollectionLocalFile> files = walked.files;
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, files, ok, generation] {
                if (self)
                    self->onLocalEnumerated(files, ok, generation);
            },
            Qt::QueuedConnection);
    });
}

void CollectionService::onLocalEnumerated(const QList<CollectionLocalFile> &files, bool ok, quint64 generation)
{
    if (!m_running || m_stage != Stage::Walking || generation != m_walkGeneration)
        return;
    if (!ok) {
        fail(tr("このPCの保存先を確認できませんでした。"));
        return;
    }
    buildPlanAndMaybeExecute(files);
}

QSet<QString> CollectionService::pendingRemotePathSet(const QString &profileId) const
{
    QSet<QString> set;
    for (const CollectionPendingDelete &record : CollectionStateStore::pendingDeletesForProfile(profileId))
        set.insert(CollectionPlanner::normalizeRelativePath(record.remoteRelativePath));
    return set;
}

QString CollectionService::resolveLocal(const QString &relativePath) const
{
    const QString root = QDir::cleanPath(m_profile.localDestinationRoot);
    if (root.isEmpty() || !root.startsWith(QLatin1Char('/')))
        return QString();
    const QString relative = CollectionPlanner::normalizeRelativePath(relativePath);
    if (relative.isEmpty())
        return QString();
    for (const QString &segment : relative.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QString();
    }
    QString error;
    return LanPathSafety::resolveUnderRoot(root, relative, &error);
}

void CollectionService::buildPlanAndMaybeExecute(const QList<CollectionLocalFile> &localFiles)
{
    CollectionScanResult plan = CollectionPlanner::plan(m_profile, m_remoteFiles, localFiles,
                                                        pendingRemotePathSet(m_profile.id), m_shareWritable);
    plan.executionId = m_runId;
    applySortDestinationsToPlan(&plan);
    if (m_profile.applySortRules)
        CollectionPlanner::secureDestinations(&plan, m_profile, localFiles);
    guardPlan(&plan);
    m_lastPlan = plan;

    // Only the time of the scan changes in the stored profile: an edit made
    // while the run went on survives.
    CollectionProfileStore::instance()->recordSuccessfulScan(m_profile.id, QDateTime::currentDateTimeUtc());
    log(QStringLiteral("[Collection] plan complete RemoteOnly=%1 Same=%2 Different=%3 Ignored=%4 plannedBytes=%5")
            .arg(plan.remoteOnly)
            .arg(plan.same)
            .arg(plan.different)
            .arg(plan.ignored)
            .arg(plan.plannedBytes));
    emit scanFinished(m_profile.id, plan, m_execute);

    if (m_execute) {
        executePlan();
        return;
    }
    int waiting = 0;
    qint64 waitingBytes = 0;
    for (const CollectionPlanItem &item : plan.items) {
        if (item.compareStatus == CollectionCompareStatus::RemoteOnly) {
            ++waiting;
            waitingBytes += std::max<qint64>(0, item.remoteSize);
        }
    }
    if (m_startupRun && waiting > 0) {
        emit notifyDifference(m_profile.id, tr("LAN差分回収"),
                              tr("%1: 未回収のファイルが %2 件あります。").arg(m_profile.name, QString::number(waiting)),
                              waiting, waitingBytes);
    }
    recordHistory(tr("プレビュー（実行なし）"));
    endRun(true, tr("プレビュー（実行なし）"));
}

// The last check before anything is written: every download resolves inside
// the local root (no link on the way), and no two land on one local path
// (names differing only in case included). The planner secures its plans the
// same way; a stored plan is checked again before it runs.
void CollectionService::guardPlan(CollectionScanResult *plan)
{
    QSet<QString> taken;
    for (CollectionPlanItem &item : plan->items) {
        if (!collectionServiceDownloads(item))
            continue;
        QString destination = item.destinationRelativePath;
        if (destination.isEmpty())
            destination = m_profile.preserveRelativeFolders ? item.relativePath
                                                            : item.relativePath.section(QLatin1Char('/'), -1);
        const QString local = resolveLocal(destination);
        if (local.isEmpty()) {
            item.plannedAction = CollectionPlannedAction::Skip;
            item.compareStatus = CollectionCompareStatus::Conflict;
            item.note = tr("保存先が保存先フォルダの外になるため対象外");
            log(QStringLiteral("[Collection] item skipped (destination outside the local root): %1")
                    .arg(item.remoteRelativePath));
            continue;
        }
        item.localAbsolutePath = local;
        const QString key = local.toLower();
        if (taken.contains(key)) {
            item.plannedAction = CollectionPlannedAction::Skip;
            item.compareStatus = CollectionCompareStatus::Conflict;
            item.note = tr("同じ保存先のファイルと競合（スキップ）");
            continue;
        }
        taken.insert(key);
    }
    CollectionPlanner::recount(plan);
}

QList<SortRuleSet> CollectionService::selectedRuleSets(QStringList *names) const
{
    std::unique_ptr<SortRuleRepository> own;
    SortRuleRepository *repository = m_externalRules;
    if (!repository) {
        own = std::make_unique<SortRuleRepository>();
        own->load();
        repository = own.get();
    }
    QList<SortRuleSet> sets;
    for (const QString &id : m_profile.selectedRuleSetIds) {
        const SortRuleSet set = repository->ruleSetById(id.trimmed());
        if (set.id.isEmpty())
            continue;
        sets.append(set);
        if (names)
            names->append(set.name);
    }
    return sets;
}

void CollectionService::applySortDestinationsToPlan(CollectionScanResult *plan)
{
    if (!m_profile.applySortRules) {
        CollectionPlanner::applyDefaultDestinations(plan, m_profile);
        return;
    }
    QStringList names;
    const QList<SortRuleSet> sets = selectedRuleSets(&names);
    m_ruleSetNames = names;
    QList<SortInputEntry> entries;
    for (const CollectionPlanItem &item : plan->items) {
        if (item.compareStatus == CollectionCompareStatus::Ignored || !collectionServiceDownloads(item))
            continue;
        SortInputEntry entry;
        entry.path = item.remoteRelativePath;
        entry.name = item.relativePath.section(QLatin1Char('/'), -1);
        entry.size = item.remoteSize;
        entry.modified = QDateTime::fromMSecsSinceEpoch(item.remoteMtimeMs, Qt::UTC);
        entries.append(entry);
    }
    QHash<QString, QPair<QString, QString>> chosen;
    if (!entries.isEmpty()) {
        TransferPlanningContext context;
        SortOptions options;
        options.unmatchedFromRuleSets = true;
        const DistributionRelativePlan sorted =
            SortDistributionEngine::planFromEntries(entries, sets, &context, nullptr, options);
        if (!sorted.ok)
            log(QStringLiteral("[Collection] sort rules gave no destinations: %1").arg(sorted.message));
        for (const DistributionRelativeTask &task : sorted.tasks)
            chosen.insert(task.path, qMakePair(task.relativeDestination, task.setName));
    }
    const QString root = QDir::fromNativeSeparators(m_profile.localDestinationRoot);
    for (CollectionPlanItem &item : plan->items) {
        if (item.compareStatus == CollectionCompareStatus::Ignored || !collectionServiceDownloads(item))
            continue;
        const auto found = chosen.constFind(item.remoteRelativePath);
        if (found == chosen.constEnd()) {
            item.plannedAction = CollectionPlannedAction::Skip;
            item.note = tr("振り分け先が決まらないため対象外");
            continue;
        }
        item.destinationRelativePath = CollectionPlanner::normalizeRelativePath(found->first);
        item.ruleName = found->second;
        item.sortApplied = true;
        item.localAbsolutePath = root + QLatin1Char('/') + item.destinationRelativePath;
    }
}

bool CollectionService::executeLastPlan()
{
    if (!canExecuteLastPlan())
        return false;
    const CollectionProfile profile = CollectionProfileStore::instance()->profileById(m_lastPlan.profileId);
    if (profile.id.isEmpty() || !profile.isConfigured() || profile.mode == CollectionMode::Preview)
        return false;
    const CollectionScanResult plan = m_lastPlan;
    beginRun(profile, true, false);
    // The stored plan is carried out as it was shown; only the share's
    // writable flag is asked for anew before the downloads.
    m_lastPlan = plan;
    m_lastPlan.executionId = m_runId;
    guardPlan(&m_lastPlan);
    m_executeStored = true;
    return true;
}

void CollectionService::executePlan()
{
    m_lastPlanExecuted = true;
    QList<TransferItem> items;
    for (const CollectionPlanItem &item : m_lastPlan.items) {
        if (!collectionServiceDownloads(item))
            continue;
        TransferItem transfer;
        transfer.relativePath = item.remoteRelativePath;
        transfer.type = TransferItemType::File;
        transfer.size = item.remoteSize;
        transfer.modifiedTime = item.remoteMtimeMs;
        transfer.expectedMetadata = true;
        QString destination = item.destinationRelativePath;
        if (destination.isEmpty())
            destination = m_profile.preserveRelativeFolders ? item.relativePath
                                                            : item.relativePath.section(QLatin1Char('/'), -1);
        transfer.extra.insert(QStringLiteral("destinationRelativePath"), destination);
        items.append(transfer);
    }
    if (items.isEmpty()) {
        log(QStringLiteral("[Collection] nothing to download"));
        recordHistory(tr("回収するファイルはありません。"));
        // A run without work clears the running state before it reports.
        const QString id = m_profile.id;
        CollectionProfileStore::instance()->recordSuccessfulRun(id, QDateTime::currentDateTimeUtc());
        LanTransferManager::instance()->closeBrowseSession(m_profile.peerDeviceId, this);
        m_running = false;
        setStage(Stage::Idle);
        emit statusChanged();
        emit finished(id, true, tr("回収するファイルはありません。"));
        startNextQueued();
        return;
    }
    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.items = items;
    request.destinationHint = QDir::cleanPath(m_profile.localDestinationRoot);
    request.extra.insert(QStringLiteral("shareId"), m_profile.shareId);
    request.extra.insert(QStringLiteral("executionId"), m_runId);
    request.extra.insert(QStringLiteral("conflictPolicy"), FileEndpointOps::conflictPolicyWireId(m_profile.conflictPolicy));
    m_downloadRequestId = request.requestId.toString(QUuid::WithoutBraces);
    setStage(Stage::Downloading);
    emitStageProgress(tr("%1 件を転送しています...").arg(items.size()));
    log(QStringLiteral("[Collection] download files=%1 request=%2").arg(items.size()).arg(m_downloadRequestId));
    if (!LanTransferManager::instance()->submitDownloadRequest(request, m_profile.peerDeviceId)) {
        m_downloadRequestId.clear();
        fail(tr("転送を開始できませんでした（別の転送が実行中です）。"));
    }
}

void CollectionService::onTransferProgress(const TransferProgressState &state)
{
    if (!m_running || m_stage != Stage::Downloading || state.requestId != m_downloadRequestId)
        return;
    TransferProgressState relay = state;
    const TransferProgressState base = baseProgress();
    relay.hasCollectionFields = true;
    relay.collectionSorts = base.collectionSorts;
    relay.collectionRuleSets = base.collectionRuleSets;
    relay.collectionSummary = base.collectionSummary;
    relay.title = base.title;
    emit progress(relay);
}

void CollectionService::onTransferFinished(bool ok, bool cancelled, const QString &message,
                                           const TransferProgressState &state)
{
    if (!m_running || m_stage != Stage::Downloading || state.requestId != m_downloadRequestId)
        return;
    m_downloadRequestId.clear();
    log(QStringLiteral("[Collection] download finished ok=%1 cancelled=%2 %3")
            .arg(ok ? 1 : 0)
            .arg(cancelled ? 1 : 0)
            .arg(message));
    settleDownloads(LanTransferManager::instance()->lastFileOutcomes(), cancelled || m_cancelRequested);
    if (m_cancelRequested || cancelled) {
        recordHistory(tr("キャンセルしました。"));
        endRun(false, tr("キャンセルしました。"));
        return;
    }
    if (!ok && m_deleteQueue.isEmpty()) {
        fail(message.isEmpty() ? tr("転送に失敗しました。") : message);
        return;
    }
    startDeletes();
}
