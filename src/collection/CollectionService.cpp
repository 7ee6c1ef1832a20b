#include "collection/CollectionService.h"
#include "collection/CollectionServiceInternal.h"

#include "collection/CollectionHistoryEntry.h"
#include "collection/CollectionHistoryStore.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionStateStore.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kCollectionServiceConnectLimitMs = 30000;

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
    log(QStringLiteral("[Collection] end profile=%1 ok=%2 %3")
            .arg(m_profile.name, ok ? QStringLiteral("1") : QStringLiteral("0"), message));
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
