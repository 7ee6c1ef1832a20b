#include "collection/CollectionService.h"

#include "collection/CollectionHistoryEntry.h"
#include "collection/CollectionHistoryStore.h"
#include "collection/CollectionLocalWalker.h"
#include "collection/CollectionPendingDelete.h"
#include "collection/CollectionPlanner.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionStateStore.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/TransferPlanningContext.h"
#include "lan/protocol/LanPathSafety.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "platform/NativeDirectoryReader.h"
#include "sortrules/SortRuleRepository.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

constexpr int kCollectionServiceConnectLimitMs = 30000;
constexpr int kCollectionServiceDeleteLimitMs = 60000;

QString collectionServiceNewId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString collectionServiceParent(const QString &path)
{
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    return at > 0 ? path.left(at) : QString();
}

bool collectionServiceDownloads(const CollectionPlanItem &item)
{
    return item.plannedAction == CollectionPlannedAction::Copy || item.plannedAction == CollectionPlannedAction::Move;
}

} // namespace

CollectionService *CollectionService::instance()
{
    static CollectionService *service = new CollectionService(QCoreApplication::instance());
    return service;
}

CollectionService::CollectionService(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<CollectionScanResult>("CollectionScanResult");
    m_stageTimer = new QTimer(this);
    m_stageTimer->setSingleShot(true);
    connect(m_stageTimer, &QTimer::timeout, this, [this] {
        if (m_running)
            fail(m_stageTimeoutText);
    });
    LanTransferManager *manager = LanTransferManager::instance();
    connect(manager, &LanTransferManager::shareListReceived, this, &CollectionService::onShareList);
    connect(manager, &LanTransferManager::enumerateFilesReceived, this, &CollectionService::onEnumerated);
    connect(manager, &LanTransferManager::transferFinished, this, &CollectionService::onTransferFinished);
    connect(manager, &LanTransferManager::progressUpdated, this, &CollectionService::onTransferProgress);
    connect(manager, &LanTransferManager::fsOpFinished, this, &CollectionService::onFsOpFinished);
}

bool CollectionService::initialize()
{
    if (m_initialized)
        return m_loadOk;
    m_initialized = true;
    m_loadOk = CollectionProfileStore::instance()->load();
    if (!m_loadOk)
        log(QStringLiteral("[Collection] profile load failed path=%1").arg(CollectionProfileStore::instance()->filePath()));
    return m_loadOk;
}

QString CollectionService::log(const QString &text)
{
    qInfo().noquote() << text;
    emit logLine(text);
    return text;
}

bool CollectionService::suppressesProgressAutoShow() const
{
    if (m_suppressForTesting)
        return true;
    if (!m_running)
        return false;
    if (m_profile.runInBackground)
        return true;
    return m_startupRun && m_stage != Stage::Downloading;
}

void CollectionService::runStartupChecks()
{
    initialize();
    if (!m_loadOk) {
        log(QStringLiteral("[Collection] startup check skipped: profiles not loaded"));
        return;
    }
    for (const CollectionProfile &profile : CollectionProfileStore::instance()->profiles()) {
        if (!profile.enabled || !profile.checkOnStartup || !profile.isConfigured())
            continue;
        if (m_startupChecked.contains(profile.id))
            continue;
        m_startupChecked.insert(profile.id);
        m_startupQueue.append(profile.id);
    }
    startNextQueued();
}

void CollectionService::startNextQueued()
{
    while (!m_running && !m_startupQueue.isEmpty()) {
        if (!CollectionStateStore::isUsable()) {
            log(QStringLiteral("[Collection] startup check skipped: state file unusable"));
            m_startupQueue.clear();
            return;
        }
        const QString id = m_startupQueue.takeFirst();
        const CollectionProfile profile = CollectionProfileStore::instance()->profileById(id);
        if (profile.id.isEmpty() || !profile.isConfigured())
            continue;
        log(QStringLiteral("[Collection] startup check profile=%1").arg(profile.name));
        beginRun(profile, profile.autoExecuteOnStartup, true);
    }
}

bool CollectionService::startScan(const QString &profileId, bool execute)
{
    if (m_running) {
        log(QStringLiteral("[Collection] scan refused: a run is in progress"));
        return false;
    }
    initialize();
    // A profile file that did not load is never the base of a run: what the
    // user configured is unknown.
    if (!m_loadOk && !CollectionProfileStore::instance()->ensureLoaded()) {
        const QString message = tr("回収設定を読み込めないため実行できません。");
        log(QStringLiteral("[Collection] scan refused: profiles not loaded"));
        emit finished(profileId, false, message);
        return false;
    }
    m_loadOk = true;
    // Without its pending deletes a run would collect again what it owes.
    QString stateError;
    if (!CollectionStateStore::isUsable(&stateError)) {
        const QString message = tr("回収の状態ファイルを読み込めないため実行できません。");
        log(QStringLiteral("[Collection] scan refused: state file unusable: %1").arg(stateError));
        emit finished(profileId, false, message);
        return false;
    }
    const CollectionProfile profile = CollectionProfileStore::instance()->profileById(profileId);
    if (profile.id.isEmpty() || !profile.isConfigured()) {
        const QString message = profile.id.isEmpty() ? tr("回収設定が見つかりません。")
                                                     : tr("回収設定の相手PC・共有フォルダ・保存先が未設定です。");
        log(QStringLiteral("[Collection] scan refused profile=%1: %2").arg(profileId, message));
        emit finished(profileId, false, message);
        return false;
    }
    return beginRun(profile, execute, false);
}

bool CollectionService::beginRun(const CollectionProfile &profile, bool execute, bool startup)
{
    m_profile = profile;
    m_execute = execute && profile.mode != CollectionMode::Preview;
    m_startupRun = startup;
    m_retryOnly = false;
    m_executeStored = false;
    m_cancelRequested = false;
    m_deletedCount = 0;
    m_runId = collectionServiceNewId();
    m_runStartMs = QDateTime::currentMSecsSinceEpoch();
    m_peerName = lanPeerDisplayName(PeerRegistry::instance()->peer(profile.peerDeviceId));
    m_remoteFiles.clear();
    m_copied = m_moved = m_skipped = m_sourceChanged = m_failed = m_remoteDeleteFailed = 0;
    m_removedFolders = m_failedFolderRemovals = 0;
    m_bytes = 0;
    m_deleteQueue.clear();
    m_folderQueue.clear();
    m_deletedParents.clear();
    m_lastPlan = CollectionScanResult();
    m_lastPlanExecuted = false;
    m_ruleSetNames.clear();
    m_running = true;
    setStage(Stage::Connecting);
    emit statusChanged();
    log(QStringLiteral("[Collection] start profile=%1 mode=%2 execute=%3 run=%4")
            .arg(profile.name, collectionModeId(profile.mode), m_execute ? QStringLiteral("1") : QStringLiteral("0"),
                 m_runId));
    emitStageProgress(tr("相手PCに接続しています..."));
    armTimer(kCollectionServiceConnectLimitMs, tr("相手PCに接続できませんでした。"));
    LanTransferManager::instance()->openBrowseSession(profile.peerDeviceId, this);
    // The worker holds the request until the browse session is ready, or
    // answers "disconnected" at once when it cannot open one.
    requestShares();
    return true;
}

void CollectionService::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    emit stageChanged(stage);
}

void CollectionService::armTimer(int ms, const QString &failureText)
{
    m_stageTimeoutText = failureText;
    m_stageTimer->start(ms);
}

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
                              tr("%1: 未回収のファイルが %2 件あります。").arg(m_profile.name).arg(waiting), waiting,
                              waitingBytes);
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

// Matches each outcome with its plan item and decides which copies are
// verified: outcome done and the file here of the size the peer listed.
// In move mode the verified ones are written down as pending before any
// delete goes out, so a crash from here on leaves an owed delete, never a
// second collection.
void CollectionService::settleDownloads(const QList<TransferFileOutcome> &outcomes, bool cancelled)
{
    QHash<QString, int> byPath;
    for (int i = 0; i < m_lastPlan.items.size(); ++i) {
        const CollectionPlanItem &item = m_lastPlan.items.at(i);
        if (!collectionServiceDownloads(item))
            continue;
        byPath.insert(item.localAbsolutePath, i);
        byPath.insert(item.remoteRelativePath, i);
        if (!item.destinationRelativePath.isEmpty())
            byPath.insert(item.destinationRelativePath, i);
    }
    QSet<int> done;
    for (const TransferFileOutcome &outcome : outcomes) {
        int index = byPath.value(QDir::cleanPath(outcome.destinationPath), -1);
        if (index < 0)
            index = byPath.value(CollectionPlanner::normalizeRelativePath(outcome.relativePath), -1);
        if (index < 0)
            continue;
        CollectionPlanItem &item = m_lastPlan.items[index];
        if (outcome.status() != 0) {
            if (outcome.status() == 5)
                item.result = CollectionItemResult::Cancelled;
            else if (outcome.skipReason != TransferSkipReason::None || outcome.status() < 4)
                item.result = CollectionItemResult::Skipped;
            else
                item.result = CollectionItemResult::Failed;
            continue;
        }
        done.insert(index);
    }
    const bool move = m_profile.mode == CollectionMode::Move && m_profile.removeRemoteAfterVerifiedTransfer;
    QList<int> verified;
    for (int i = 0; i < m_lastPlan.items.size(); ++i) {
        CollectionPlanItem &item = m_lastPlan.items[i];
        if (!collectionServiceDownloads(item))
            continue;
        if (!done.contains(i)) {
            if (item.result == CollectionItemResult::None)
                item.result = cancelled ? CollectionItemResult::Cancelled : CollectionItemResult::Failed;
            if (item.result == CollectionItemResult::Skipped)
                ++m_skipped;
            else
                ++m_failed;
            continue;
        }
        const NativeDirectoryReader::Status status = NativeDirectoryReader::statusOf(item.localAbsolutePath, false);
        if (!status.ok || !status.regularFile || (item.remoteSize >= 0 && status.size != item.remoteSize)) {
            item.result = CollectionItemResult::Failed;
            ++m_failed;
            log(QStringLiteral("[Collection] copy not verified: %1").arg(item.localAbsolutePath));
            continue;
        }
        item.result = CollectionItemResult::Transferred;
        m_bytes += std::max<qint64>(0, item.remoteSize);
        if (move) {
            ++m_moved;
            verified.append(i);
        } else {
            ++m_copied;
        }
    }
    if (verified.isEmpty())
        return;
    if (!appendPendingDeleteRecords(verified)) {
        // Without the record a delete must not go out: a crash would forget it.
        log(QStringLiteral("[Collection] pending deletes could not be written; no remote delete is sent"));
        for (int index : verified) {
            m_lastPlan.items[index].result = CollectionItemResult::DeleteFailed;
            ++m_remoteDeleteFailed;
        }
        return;
    }
    if (m_beforeDeletesHook)
        m_beforeDeletesHook();
    if (!m_shareWritable) {
        // The peer would refuse every delete: they stay owed until the share
        // accepts writes and the user retries.
        for (int index : verified) {
            m_lastPlan.items[index].result = CollectionItemResult::PendingDelete;
            ++m_remoteDeleteFailed;
        }
        log(QStringLiteral("[Collection] share is read-only; %1 remote deletes pending").arg(verified.size()));
        return;
    }
    for (int index : verified) {
        const CollectionPlanItem &item = m_lastPlan.items.at(index);
        DeleteJob job;
        job.remoteRelativePath = item.remoteRelativePath;
        job.localAbsolutePath = item.localAbsolutePath;
        job.size = item.remoteSize;
        job.mtimeMs = item.remoteMtimeMs;
        job.itemIndex = index;
        m_deleteQueue.append(job);
    }
}

bool CollectionService::appendPendingDeleteRecords(const QList<int> &itemIndexes)
{
    // One write for the whole run.
    QList<CollectionPendingDelete> records;
    records.reserve(itemIndexes.size());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int index : itemIndexes) {
        const CollectionPlanItem &item = m_lastPlan.items.at(index);
        CollectionPendingDelete record;
        record.profileId = m_profile.id;
        record.executionId = m_runId;
        record.peerDeviceId = m_profile.peerDeviceId;
        record.shareId = m_profile.shareId;
        record.remoteRelativePath = item.remoteRelativePath;
        record.localAbsolutePath = item.localAbsolutePath;
        record.remoteSize = item.remoteSize;
        record.remoteMtimeMs = item.remoteMtimeMs;
        record.createdAt = now;
        records.append(record);
    }
    return CollectionStateStore::appendPendingDeletes(records);
}

bool CollectionService::retryPendingDeletes(const QString &profileId)
{
    if (m_running)
        return false;
    initialize();
    const CollectionProfile profile = CollectionProfileStore::instance()->profileById(profileId);
    if (profile.id.isEmpty())
        return false;
    QList<DeleteJob> jobs;
    bool stateOk = true;
    const QList<CollectionPendingDelete> records = CollectionStateStore::pendingDeletesForProfile(profileId, &stateOk);
    if (!stateOk) {
        log(QStringLiteral("[Collection] retry refused: state file unusable"));
        return false;
    }
    for (const CollectionPendingDelete &record : records) {
        // Only a record whose copy is still here as it was verified may cost
        // the peer its file.
        const NativeDirectoryReader::Status status = NativeDirectoryReader::statusOf(record.localAbsolutePath, false);
        if (!status.ok || !status.regularFile || status.size != record.remoteSize) {
            log(QStringLiteral("[Collection] retry skipped, local copy missing or changed: %1")
                    .arg(record.localAbsolutePath));
            continue;
        }
        DeleteJob job;
        job.remoteRelativePath = CollectionPlanner::normalizeRelativePath(record.remoteRelativePath);
        job.localAbsolutePath = record.localAbsolutePath;
        job.size = record.remoteSize;
        job.mtimeMs = record.remoteMtimeMs;
        jobs.append(job);
    }
    if (jobs.isEmpty()) {
        log(QStringLiteral("[Collection] no pending deletes to retry"));
        return false;
    }
    // The plan on show stays; the retry's history counts no scan.
    const CollectionScanResult shown = m_lastPlan;
    const bool shownExecuted = m_lastPlanExecuted;
    beginRun(profile, false, false);
    m_lastPlan = shown;
    m_lastPlanExecuted = shownExecuted;
    m_retryOnly = true;
    m_deleteQueue = jobs;
    return true;
}

void CollectionService::startDeletes()
{
    if (m_retryOnly && !m_shareWritable) {
        m_remoteDeleteFailed = int(m_deleteQueue.size());
        m_deleteQueue.clear();
        recordHistory(tr("共有フォルダが読み取り専用のため削除できません。"));
        endRun(false, tr("共有フォルダが読み取り専用のため削除できません。"));
        return;
    }
    if (m_deleteQueue.isEmpty()) {
        startFolderCleanup();
        return;
    }
    setStage(Stage::Deleting);
    sendNextDelete();
}

void CollectionService::sendNextDelete()
{
    if (m_cancelRequested || m_deleteQueue.isEmpty()) {
        m_stageTimer->stop();
        if (m_cancelRequested) {
            // What was not sent stays pending.
            for (const DeleteJob &job : std::as_const(m_deleteQueue)) {
                if (job.itemIndex >= 0)
                    m_lastPlan.items[job.itemIndex].result = CollectionItemResult::PendingDelete;
            }
            m_deleteQueue.clear();
            recordHistory(tr("キャンセルしました。"));
            endRun(false, tr("キャンセルしました。"));
            return;
        }
        startFolderCleanup();
        return;
    }
    m_currentDelete = m_deleteQueue.takeFirst();
    m_deleteRequestId = collectionServiceNewId();
    emitStageProgress(tr("相手PCの元ファイルを削除しています... 残り %1 件").arg(m_deleteQueue.size() + 1));
    QJsonObject payload;
    payload.insert(QStringLiteral("requestId"), m_deleteRequestId);
    payload.insert(QStringLiteral("shareId"), m_profile.shareId);
    payload.insert(QStringLiteral("relativePath"), m_currentDelete.remoteRelativePath);
    payload.insert(QStringLiteral("expectedSize"), double(m_currentDelete.size));
    payload.insert(QStringLiteral("expectedModifiedTime"), double(m_currentDelete.mtimeMs));
    armTimer(kCollectionServiceDeleteLimitMs, tr("相手PCが削除に応答しません。"));
    LanTransferManager::instance()->requestFsOp(m_profile.peerDeviceId, QStringLiteral("delete"), payload);
}

void CollectionService::onFsOpFinished(const LanFsOpResult &result)
{
    if (!m_running)
        return;
    if (m_stage == Stage::Deleting && result.requestId == m_deleteRequestId) {
        m_deleteRequestId.clear();
        m_stageTimer->stop();
        const DeleteJob job = m_currentDelete;
        CollectionItemResult itemResult = CollectionItemResult::DeleteSucceeded;
        // A file already gone was deleted before (a run cut short after
        // its delete); it is not deleted twice, its record just goes.
        if (result.ok || result.errorCode == QLatin1String("item_not_found")) {
            CollectionStateStore::removePendingDelete(m_profile.id, job.remoteRelativePath);
            ++m_deletedCount;
            m_deletedParents.insert(collectionServiceParent(job.remoteRelativePath));
            log(QStringLiteral("[Collection] remote deleted: %1").arg(job.remoteRelativePath));
        } else if (result.errorCode == QLatin1String("source_changed")) {
            // The peer's file is no longer the one collected: nothing is owed.
            CollectionStateStore::removePendingDelete(m_profile.id, job.remoteRelativePath);
            ++m_sourceChanged;
            itemResult = CollectionItemResult::SkippedChanged;
            log(QStringLiteral("[Collection] remote delete refused, source changed: %1").arg(job.remoteRelativePath));
        } else {
            // The record written before the delete stays.
            ++m_remoteDeleteFailed;
            itemResult = CollectionItemResult::PendingDelete;
            log(QStringLiteral("[Collection] remote delete failed (%1), pending: %2")
                    .arg(result.errorCode, job.remoteRelativePath));
        }
        if (job.itemIndex >= 0 && job.itemIndex < m_lastPlan.items.size())
            m_lastPlan.items[job.itemIndex].result = itemResult;
        sendNextDelete();
        return;
    }
    if (m_stage == Stage::Cleaning && result.requestId == m_deleteRequestId) {
        m_deleteRequestId.clear();
        m_stageTimer->stop();
        if (result.ok) {
            ++m_removedFolders;
            const QString parent = collectionServiceParent(m_currentFolder);
            if (!parent.isEmpty() && !m_folderQueue.contains(parent) && isBelowRoot(parent))
                m_folderQueue.append(parent);
        } else if (result.errorCode != QLatin1String("directory_not_empty")
                   && result.errorCode != QLatin1String("not_empty")
                   && result.errorCode != QLatin1String("item_not_found")) {
            ++m_failedFolderRemovals;
            log(QStringLiteral("[Collection] source folder not removed (%1): %2").arg(result.errorCode, m_currentFolder));
        }
        sendNextFolderRemoval();
    }
}

bool CollectionService::isBelowRoot(const QString &path) const
{
    const QString root = CollectionPlanner::normalizeRelativePath(m_profile.remoteRelativeRoot);
    if (path.isEmpty())
        return false;
    return root.isEmpty() || path.startsWith(root + QLatin1Char('/'));
}

void CollectionService::startFolderCleanup()
{
    m_folderQueue.clear();
    const bool wanted = m_profile.mode == CollectionMode::Move && m_profile.removeRemoteAfterVerifiedTransfer
                        && m_profile.removeEmptySourceFolders && !m_retryOnly;
    if (wanted) {
        for (const QString &folder : std::as_const(m_deletedParents)) {
            if (isBelowRoot(folder))
                m_folderQueue.append(folder);
        }
    }
    if (m_folderQueue.isEmpty()) {
        complete(true, QString());
        return;
    }
    setStage(Stage::Cleaning);
    emitStageProgress(tr("空になったフォルダを整理しています..."));
    sendNextFolderRemoval();
}

void CollectionService::sendNextFolderRemoval()
{
    if (m_cancelRequested) {
        recordHistory(tr("キャンセルしました。"));
        endRun(false, tr("キャンセルしました。"));
        return;
    }
    if (m_folderQueue.isEmpty()) {
        complete(true, QString());
        return;
    }
    // Deepest first, so a parent is tried after its children.
    std::sort(m_folderQueue.begin(), m_folderQueue.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    m_currentFolder = m_folderQueue.takeFirst();
    m_deleteRequestId = collectionServiceNewId();
    QJsonObject payload;
    payload.insert(QStringLiteral("requestId"), m_deleteRequestId);
    payload.insert(QStringLiteral("shareId"), m_profile.shareId);
    payload.insert(QStringLiteral("relativePath"), m_currentFolder);
    payload.insert(QStringLiteral("emptyOnly"), true);
    const QString root = CollectionPlanner::normalizeRelativePath(m_profile.remoteRelativeRoot);
    if (!root.isEmpty())
        payload.insert(QStringLiteral("mustBeUnderRelativeRoot"), root);
    armTimer(kCollectionServiceDeleteLimitMs, tr("相手PCが削除に応答しません。"));
    LanTransferManager::instance()->requestFsOp(m_profile.peerDeviceId, QStringLiteral("delete"), payload);
}

void CollectionService::complete(bool ok, const QString &messageIn)
{
    QString message = messageIn;
    if (message.isEmpty()) {
        if (m_retryOnly)
            message = tr("削除の再試行: 削除 %1 件・保留 %2 件").arg(m_deletedCount).arg(m_remoteDeleteFailed);
        else
            message = tr("回収完了: コピー %1 件・移動 %2 件・スキップ %3 件・失敗 %4 件・削除保留 %5 件")
                          .arg(m_copied)
                          .arg(m_moved)
                          .arg(m_skipped)
                          .arg(m_failed)
                          .arg(m_remoteDeleteFailed);
    }
    const bool success = ok && m_failed == 0 && (!m_retryOnly || m_remoteDeleteFailed == 0);
    if (success) {
        CollectionProfileStore::instance()->recordSuccessfulRun(m_profile.id, QDateTime::currentDateTimeUtc());
    }
    recordHistory(message);
    endRun(success, message);
}

void CollectionService::fail(const QString &message)
{
    m_stageTimer->stop();
    if (m_walkCancel)
        m_walkCancel->store(true);
    log(QStringLiteral("[Collection] failed: %1").arg(message));
    recordHistory(message);
    endRun(false, message);
}

void CollectionService::endRun(bool ok, const QString &message)
{
    m_stageTimer->stop();
    const QString id = m_profile.id;
    const bool background = m_profile.runInBackground || m_startupRun;
    LanTransferManager::instance()->closeBrowseSession(m_profile.peerDeviceId, this);
    m_sharesRequestId.clear();
    m_enumerateRequestId.clear();
    m_deleteRequestId.clear();
    m_downloadRequestId.clear();
    log(QStringLiteral("[Collection] end profile=%1 ok=%2 %3").arg(m_profile.name).arg(ok ? 1 : 0).arg(message));
    // `finished` goes out while the run still counts as running.
    emit finished(id, ok, message);
    if (background && m_execute)
        emit backgroundNotice(tr("LAN差分回収"), message);
    m_running = false;
    setStage(Stage::Idle);
    emit statusChanged();
    QTimer::singleShot(0, this, &CollectionService::startNextQueued);
}

void CollectionService::cancel()
{
    ++m_cancelCount;
    // A running flag set by a test has no job behind it.
    if (!m_running || m_cancelRequested || m_stage == Stage::Idle)
        return;
    m_cancelRequested = true;
    log(QStringLiteral("[Collection] cancel requested stage=%1").arg(int(m_stage)));
    switch (m_stage) {
    case Stage::Downloading:
        // The transfer reports its end; the verified files of it are settled then.
        LanTransferManager::instance()->cancelCurrent();
        break;
    case Stage::Deleting:
    case Stage::Cleaning:
        // The answer in flight is awaited; nothing more is sent.
        break;
    default:
        if (m_walkCancel)
            m_walkCancel->store(true);
        recordHistory(tr("キャンセルしました。"));
        endRun(false, tr("キャンセルしました。"));
        break;
    }
}

void CollectionService::recordHistory(const QString &message)
{
    CollectionHistoryEntry entry;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    entry.profileName = m_profile.name;
    entry.peerDeviceId = m_profile.peerDeviceId;
    entry.peerName = m_peerName;
    entry.shareId = m_profile.shareId;
    entry.remoteRoot = m_profile.remoteRelativeRoot;
    entry.localRoot = QDir::fromNativeSeparators(m_profile.localDestinationRoot);
    entry.mode = m_profile.mode;
    const CollectionScanResult plan = m_retryOnly ? CollectionScanResult() : m_lastPlan;
    entry.remoteScanned = plan.remoteScanned;
    entry.remoteOnly = plan.remoteOnly;
    entry.same = plan.same;
    entry.different = plan.different;
    entry.copied = m_copied;
    entry.moved = m_moved;
    entry.skipped = m_skipped;
    entry.sourceChanged = m_sourceChanged;
    entry.failed = m_failed;
    entry.remoteDeleteFailed = m_remoteDeleteFailed;
    entry.removedSourceFolders = m_removedFolders;
    entry.failedSourceFolderRemovals = m_failedFolderRemovals;
    entry.bytes = m_bytes;
    entry.durationMs = std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - m_runStartMs);
    entry.message = message;
    entry.executionId = m_runId;
    entry.sortRulesEnabled = m_profile.applySortRules;
    entry.ruleSetNames = m_ruleSetNames;
    if (entry.ruleSetNames.isEmpty() && m_profile.applySortRules)
        entry.ruleSetNames = m_profile.selectedRuleSetIds;
    CollectionHistoryStore::append(entry);
}

TransferProgressState CollectionService::baseProgress() const
{
    TransferProgressState state;
    state.requestId = m_runId;
    state.direction = TransferDirection::Receive;
    state.status = TransferSessionStatus::Preparing;
    state.title = m_profile.applySortRules ? tr("差分回収・振り分け中") : tr("LAN差分回収中");
    state.peerDeviceId = m_profile.peerDeviceId;
    state.peerName = m_peerName;
    state.hasCollectionFields = true;
    state.collectionSorts = m_profile.applySortRules;
    state.collectionRuleSets = m_ruleSetNames;
    QStringList summary;
    summary << (m_profile.applySortRules ? tr("振り分けあり") : tr("振り分けなし"));
    if (m_profile.applySortRules && !m_ruleSetNames.isEmpty())
        summary << m_ruleSetNames.join(QStringLiteral(", "));
    summary << (m_profile.preserveRelativeFolders ? tr("フォルダ構成を保持") : tr("保存先へ直接"));
    if (m_profile.mode == CollectionMode::Move && m_profile.removeEmptySourceFolders)
        summary << tr("空フォルダを整理");
    state.collectionSummary = summary.join(QStringLiteral(" / "));
    state.elapsedMs = std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - m_runStartMs);
    return state;
}

void CollectionService::emitStageProgress(const QString &phaseText)
{
    TransferProgressState state = baseProgress();
    state.phaseText = phaseText;
    state.message = phaseText;
    emit progress(state);
}
