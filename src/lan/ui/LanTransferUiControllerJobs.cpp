#include "lan/ui/LanTransferUiController.h"

#include "app/MessageBoxHelper.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/protocol/TransferRequest.h"
#include "lan/service/LanDownloadMoveCleanup.h"
#include "lan/service/LanPeerShareNames.h"
#include "lan/service/LanTransferManager.h"
#include "lan/service/LanUploadMoveCleanup.h"
#include "lan/ui/LanSendDialog.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferStallDialog.h"
#include "panels/FilePanelFileOperations.h"
#include "platform/OffThreadTask.h"
#include "transfer/engine/FileEndpointOps.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QDir>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

// The jobs this PC starts (send, upload, download, panel routes, reserved
// jobs) and the end of a LAN transfer.
//
// A job keeps the request id it was submitted with. Only the transfer that
// ends with that id moves, refreshes, runs the post action and reports a
// reserved job; any other transfer ending meanwhile (a peer's send to this
// PC, a collection download, a peer's operation) only writes its history
// record and shows in the window when no job of this PC is under way.

namespace {

constexpr int kLanJobsKeptLinesShown = 20;

QString lanJobsPeerName(const QString &deviceId)
{
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    return peer.displayName.isEmpty() ? deviceId : peer.displayName;
}

QString lanJobsParentPath(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

// ---- send ---------------------------------------------------------------------

void LanTransferUiController::startSend(const QList<QString> &localPaths)
{
    if (localPaths.isEmpty()) {
        showMessageBox(QMessageBox::Information, tr("LAN転送"), tr("送信するファイルまたはフォルダーを選択してください。"));
        return;
    }
    const QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    if (peers.isEmpty()) {
        if (MessageBoxHelper::question(m_host, tr("LAN転送"), tr("接続先を追加してください。接続画面を開きますか？"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes)
            openConnectDialog();
        return;
    }
    LanSendDialog dialog(peers, m_host);
    if (dialog.exec() != QDialog::Accepted)
        return;
    enumerateAndSend(localPaths, dialog.selectedDeviceId(), dialog.manualHost(), dialog.manualPort());
}

void LanTransferUiController::enumerateAndSend(const QList<QString> &localPaths, const QString &deviceId,
                                               const QString &manualHost, quint16 manualPort)
{
    // One enumeration at a time: its record and flag belong to one job.
    if (m_enumerationWatcher) {
        showMessageBox(QMessageBox::Information, tr("LAN転送"), tr("別のLAN転送が実行中です。完了後にやり直してください。"));
        return;
    }
    m_currentRole = TransferWindowRole::Sender;
    m_autoShowNoticeLogged = false;
    m_autoShowKind = ProgressAutoShowKind::Lan;
    presentProgressWindow(TransferWindowRole::Sender, false);
    if (m_progressWindow) {
        m_progressWindow->resetForPlanning(int(localPaths.size()));
        m_progressWindow->setPlanning(true);
        applyWindowTitle(tr("LAN転送進捗 - Pelmora"));
    }
    setActivity(tr("送信準備中"));

    auto job = std::make_shared<Enumeration>();
    job->kind = Enumeration::Kind::Send;
    job->paths = localPaths;
    job->deviceId = deviceId;
    job->manualHost = manualHost;
    job->manualPort = manualPort;
    startEnumeration(job);
}

// ---- upload ---------------------------------------------------------------------

void LanTransferUiController::startUploadToShare(const QList<QString> &localPaths, const FileEndpointId &destination,
                                                 bool move)
{
    if (m_enumerationWatcher) {
        showMessageBox(QMessageBox::Information, tr("LAN転送"), tr("別のLAN転送が実行中です。完了後にやり直してください。"));
        settleReservedTransfer(false, false, tr("別のLAN転送が実行中です。完了後にやり直してください。"));
        return;
    }
    m_moveAfterTransfer = move;
    m_moveSourcesRemote = false;
    m_moveLocalSources = move ? localPaths : QList<QString>();
    m_moveRemoteSources.clear();
    m_moveEnumeratedItems.clear();
    m_refreshDeviceId = destination.deviceId;
    m_refreshShareId = destination.shareId;
    m_refreshRelativePath = destination.path;
    m_refreshLocalPath.clear();

    m_currentRole = TransferWindowRole::Sender;
    m_autoShowNoticeLogged = false;
    m_autoShowKind = ProgressAutoShowKind::Lan;
    presentProgressWindow(TransferWindowRole::Sender, false);
    if (m_progressWindow) {
        m_progressWindow->resetForPlanning(int(localPaths.size()));
        m_progressWindow->setPlanning(true);
        applyWindowTitle(tr("LAN転送進捗 - %1へ送信").arg(PeerRegistry::instance()->peer(destination.deviceId).displayName));
    }
    setActivity(tr("送信準備中"));

    auto job = std::make_shared<Enumeration>();
    job->kind = Enumeration::Kind::Upload;
    job->paths = localPaths;
    job->deviceId = destination.deviceId;
    job->destination = destination;
    startEnumeration(job);
}

void LanTransferUiController::startEnumeration(const std::shared_ptr<Enumeration> &job)
{
    // The worker holds its own references to the record and the flag, so
    // neither can go away under it, whatever the GUI thread does meanwhile.
    m_enumeration = job;
    m_enumerationCancel = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> cancel = m_enumerationCancel;
    // The emergency stop ends the enumeration of a send and of an upload.
    if (m_progressWindow) {
        m_enumerationStopConnection = connect(m_progressWindow, &TransferProgressWindow::emergencyStopRequested, this,
                                              [cancel] { cancel->store(true); });
    }
    auto *watcher = new QFutureWatcher<bool>(this);
    m_enumerationWatcher = watcher;
    connect(watcher, &QFutureWatcher<bool>::finished, this, &LanTransferUiController::onEnumerationFinished);
    watcher->setFuture(QtConcurrent::run([job, cancel] {
        job->ok = LanItemEnumerator::enumerate(job->paths, cancel.get(), &job->items, &job->error);
        return job->ok;
    }));
}

void LanTransferUiController::onEnumerationFinished()
{
    if (m_enumerationWatcher)
        m_enumerationWatcher->deleteLater();
    m_enumerationWatcher = nullptr;
    disconnect(m_enumerationStopConnection);
    const std::shared_ptr<Enumeration> job = m_enumeration;
    const bool cancelled = m_enumerationCancel && m_enumerationCancel->load();
    m_enumeration.reset();
    m_enumerationCancel.reset();
    if (!job)
        return;
    if (m_progressWindow)
        m_progressWindow->setPlanning(false);

    const bool upload = job->kind == Enumeration::Kind::Upload;
    if (!job->ok || cancelled) {
        const QString text = job->error.isEmpty() ? tr("列挙がキャンセルされました。") : job->error;
        if (upload) {
            // Settled before the box: the queue goes on while it is open.
            settleReservedTransfer(false, cancelled, text);
            clearMoveAndRefreshState();
        }
        clearActivity();
        showMessageBox(QMessageBox::Warning, tr("LAN転送"), text);
        return;
    }

    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.sourceDeviceId = LanSettings::deviceId();
    request.targetDeviceId = job->deviceId;
    request.items = job->items;
    if (upload) {
        request.extra.insert(QStringLiteral("shareId"), job->destination.shareId);
        request.extra.insert(QStringLiteral("destinationRelativePath"), job->destination.path);
        request.extra.insert(QStringLiteral("direction"), QStringLiteral("upload"));
        request.extra.insert(QStringLiteral("conflictPolicy"), conflictWord());
        if (m_moveAfterTransfer)
            m_moveEnumeratedItems = job->items;
    } else if (!request.items.isEmpty()) {
        request.destinationHint = request.items.first().relativePath.section(QLatin1Char('/'), 0, 0);
    }
    if (m_progressWindow) {
        m_progressWindow->resetForRun(request.fileCount(), request.totalBytes());
        if (upload)
            applyWindowTitle(tr("LAN転送進捗 - 送信"));
        m_progressWindow->setRunning(true);
    }

    m_jobRequestId = request.requestId.toString(QUuid::WithoutBraces);
    LanTransferManager *manager = LanTransferManager::instance();
    bool submitted = false;
    if (upload) {
        submitted = manager->submitTransferRequest(request, job->deviceId);
    } else if (!job->deviceId.isEmpty()) {
        submitted = manager->submitTransferRequest(request, job->deviceId);
        if (!submitted) {
            const LanPeerInfo peer = PeerRegistry::instance()->peer(job->deviceId);
            submitted = manager->submitTransferRequestToAddress(request, peer.lastKnownAddress, peer.port);
        }
    } else {
        submitted = manager->submitTransferRequestToAddress(request, job->manualHost, job->manualPort);
    }
    if (submitted)
        return;
    m_jobRequestId.clear();
    const QString text = tr("送信先に接続できません。");
    if (upload) {
        settleReservedTransfer(false, false, text);
        clearMoveAndRefreshState();
    }
    if (m_progressWindow)
        m_progressWindow->setRunning(false);
    clearActivity();
    showMessageBox(QMessageBox::Warning, tr("LAN転送"), text);
}

// ---- download ---------------------------------------------------------------------

void LanTransferUiController::startDownloadToLocal(const QList<FileEndpointId> &sources, const QString &localFolder,
                                                   bool move)
{
    if (sources.isEmpty())
        return;
    const FileEndpointId &first = sources.first();
    m_moveAfterTransfer = move;
    m_moveSourcesRemote = true;
    m_moveRemoteSources = move ? sources : QList<FileEndpointId>();
    m_moveLocalSources.clear();
    m_moveEnumeratedItems.clear();
    m_refreshDeviceId = first.deviceId;
    m_refreshShareId = first.shareId;
    m_refreshRelativePath = lanJobsParentPath(first.path);
    m_refreshLocalPath = localFolder;

    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.sourceDeviceId = first.deviceId;
    request.targetDeviceId = LanSettings::deviceId();
    request.destinationHint = localFolder;
    for (const FileEndpointId &source : sources) {
        TransferItem item;
        item.relativePath = source.path;
        item.type = TransferItemType::File;
        request.items.append(item);
    }
    request.extra.insert(QStringLiteral("shareId"), first.shareId);
    request.extra.insert(QStringLiteral("direction"), QStringLiteral("download"));
    request.extra.insert(QStringLiteral("conflictPolicy"), conflictWord());

    m_currentRole = TransferWindowRole::Sender;
    m_autoShowNoticeLogged = false;
    m_autoShowKind = ProgressAutoShowKind::Lan;
    presentProgressWindow(TransferWindowRole::Sender, false);
    if (m_progressWindow) {
        m_progressWindow->resetForRun(request.fileCount(), 0);
        applyWindowTitle(tr("LAN転送進捗 - 受信"));
        m_progressWindow->setRunning(true);
    }
    setActivity(tr("受信中"));

    m_jobRequestId = request.requestId.toString(QUuid::WithoutBraces);
    if (LanTransferManager::instance()->submitDownloadRequest(request, first.deviceId))
        return;
    m_jobRequestId.clear();
    const QString text = tr("接続先から受信できません。オフラインの可能性があります。");
    settleReservedTransfer(false, false, text);
    clearMoveAndRefreshState();
    if (m_progressWindow)
        m_progressWindow->setRunning(false);
    clearActivity();
    showMessageBox(QMessageBox::Warning, tr("LAN転送"), text);
}

// ---- panel routes -------------------------------------------------------------------

bool LanTransferUiController::tryStartEndpointTransfer(const QList<QString> &sourceTexts,
                                                       const QString &destinationText, bool move)
{
    if (sourceTexts.isEmpty() || destinationText.isEmpty())
        return false;
    QList<FileEndpointId> sources;
    for (const QString &text : sourceTexts)
        sources.append(FileEndpointId::parse(text));
    const FileEndpointId destination = FileEndpointId::parse(destinationText);
    const FileEndpointId &first = sources.first();
    LanTransferManager *manager = LanTransferManager::instance();
    const QString count = QString::number(sources.size());
    // A transfer between this PC and a peer: refused (with its message)
    // while another one runs or when the sources are not all on one side.
    const auto refusedBusyOrMixed = [&](bool sourcesLocal) {
        if (manager->isTransferBusy() || m_enumerationWatcher) {
            showMessageBox(QMessageBox::Information, tr("LAN転送"),
                           tr("別のLAN転送が実行中です。完了後にやり直してください。"));
            return true;
        }
        for (const FileEndpointId &source : sources) {
            if (sourcesLocal ? !source.isLocal() : !source.isLan()) {
                showMessageBox(QMessageBox::Warning, tr("LAN"), tr("混在したコピー元は扱えません。"));
                return true;
            }
        }
        return false;
    };

    if (first.isLocal()) {
        if (!destination.isLan())
            return false;
        if (refusedBusyOrMixed(true))
            return true;
        if (MessageBoxHelper::question(m_host, tr("LANコピー"),
                                       tr("%1 の\n%2\nへ%3項目をコピーしますか？")
                                           .arg(lanJobsPeerName(destination.deviceId), LanPeerShareNames::shownPath(destination), count),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes) {
            QList<QString> paths;
            for (const FileEndpointId &source : sources)
                paths.append(source.path);
            startUploadToShare(paths, destination, move);
        }
        return true;
    }

    if (destination.isLan()) {
        if (destination.deviceId != first.deviceId) {
            showMessageBox(QMessageBox::Information, tr("LAN"), tr("異なる相手PC同士のコピーは今回未対応です。"));
            return true;
        }
        const QString verb = move ? tr("移動") : tr("コピー");
        if (MessageBoxHelper::question(m_host, move ? tr("LAN移動") : tr("LANコピー"),
                                       tr("%1 上で\n%2項目を%3しますか？")
                                           .arg(lanJobsPeerName(destination.deviceId), count, verb),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes) {
            FileEndpointOps *ops = FileEndpointOps::instance();
            if (move)
                ops->moveItems(sources, destination, TransferConflictPolicy::Skip);
            else
                ops->copyItems(sources, destination, TransferConflictPolicy::Skip);
        }
        return true;
    }

    if (refusedBusyOrMixed(false))
        return true;
    if (MessageBoxHelper::question(m_host, tr("LANコピー"),
                                   tr("%1 から\n%2\nへ%3項目をコピーしますか？")
                                       .arg(lanJobsPeerName(first.deviceId), QDir::toNativeSeparators(destination.path),
                                            count),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes)
        startDownloadToLocal(sources, destination.path, move);
    return true;
}

// ---- reserved jobs -------------------------------------------------------------------

bool LanTransferUiController::startReservedEndpointTransfer(const QList<FileEndpointId> &sources,
                                                            const FileEndpointId &destination, bool move,
                                                            TransferConflictPolicy policy)
{
    if (sources.isEmpty() || !destination.isValid())
        return false;
    const FileEndpointId &first = sources.first();
    if (first.isLocal() == destination.isLocal())
        return false;
    if (LanTransferManager::instance()->isTransferBusy() || m_enumerationWatcher)
        return false;
    for (const FileEndpointId &source : sources) {
        if (source.isLocal() != first.isLocal())
            return false;
    }
    m_reservedConflictPolicy = policy;
    m_reservedTransferPending = true;
    if (destination.isLan()) {
        QList<QString> paths;
        for (const FileEndpointId &source : sources)
            paths.append(source.path);
        startUploadToShare(paths, destination, move);
    } else {
        startDownloadToLocal(sources, destination.path, move);
    }
    return true;
}

QString LanTransferUiController::conflictWord() const
{
    if (!m_reservedTransferPending)
        return QStringLiteral("autoRename");
    switch (m_reservedConflictPolicy) {
    case TransferConflictPolicy::AutoRename:
        return QStringLiteral("autoRename");
    case TransferConflictPolicy::Overwrite:
        return QStringLiteral("overwrite");
    default:
        return QStringLiteral("skip");
    }
}

QString LanTransferUiController::newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// ---- the end of a LAN transfer ----------------------------------------------------------

void LanTransferUiController::onTransferFinished(bool success, bool cancelled, const QString &message,
                                                 const TransferProgressState &state)
{
    if (m_stallDialog)
        m_stallDialog->hide();
    m_stallWarningSnoozed = false;

    const bool ownJob = !m_jobRequestId.isEmpty() && state.requestId.trimmed() == m_jobRequestId;
    const bool ownJobUnderWay = (!m_jobRequestId.isEmpty() && !ownJob) || m_enumerationWatcher;

    const int direction = int(state.direction);
    if (direction < 1 || direction > 3) {
        if (!ownJobUnderWay)
            clearActivity();
        if (!message.isEmpty())
            emit logLine(message);
        if (ownJob) {
            m_jobRequestId.clear();
            clearMoveAndRefreshState();
            settleReservedTransfer(success, cancelled, message);
        }
        return;
    }

    const TransferWindowRole role = resolveWindowRole(state);
    recordTransferHistory(state, success, cancelled, message);

    if (!ownJob) {
        // Another transfer ended while a job of this PC is being prepared or
        // runs: its record is written, and the job's window stays the job's.
        if (!message.isEmpty())
            emit logLine(message);
        if (ownJobUnderWay) {
            if (m_progressWindow && !message.isEmpty())
                m_progressWindow->appendLog(message);
            return;
        }
        m_currentRole = role;
        if (!state.requestId.trimmed().isEmpty())
            m_remoteJobKey = state.requestId;
        if (m_progressWindow) {
            m_progressWindow->showCompletion(success, cancelled, message, false);
            m_progressWindow->setRunning(false);
        }
        clearActivity();
        if (role == TransferWindowRole::Receiver) {
            const bool problem = !success || state.outcomeUnknown || state.status == TransferSessionStatus::Failed
                                 || state.status == TransferSessionStatus::OutcomeUnknown;
            scheduleRemoteProgressDismiss(m_remoteJobKey, problem);
        }
        m_progressRevealedByUser = false;
        return;
    }

    m_jobRequestId.clear();
    m_currentRole = role;
    if (!state.requestId.trimmed().isEmpty())
        m_remoteJobKey = state.requestId;
    if (m_progressWindow) {
        m_progressWindow->showCompletion(success, cancelled, message, false);
        m_progressWindow->setRunning(false);
    }

    const bool completed = success && !cancelled && !state.outcomeUnknown
                           && state.status != TransferSessionStatus::OutcomeUnknown
                           && role == TransferWindowRole::Sender;
    if (completed) {
        if (!m_deferPostAction && m_progressWindow) {
            const TransferPostAction action = m_progressWindow->postAction();
            if (action == TransferPostAction::CloseWindow) {
                if (m_progressWindow->isVisible())
                    scheduleCloseWindowDismiss();
            } else if (action != TransferPostAction::None) {
                SystemPowerActions::apply(action, false);
            }
        }
        if (m_moveAfterTransfer) {
            if (m_moveSourcesRemote)
                deleteMovedRemoteSources();
            else
                removeMovedLocalSources();
        }
        if (!m_refreshDeviceId.isEmpty())
            emit remoteDirectoryRefreshRequested(m_refreshDeviceId, m_refreshShareId, m_refreshRelativePath);
        if (!m_refreshLocalPath.isEmpty())
            emit localDirectoryRefreshRequested(m_refreshLocalPath);
    }

    clearMoveAndRefreshState();
    clearActivity();
    emit logLine(message);
    settleReservedTransfer(success, cancelled, message);
    if (role == TransferWindowRole::Receiver) {
        const bool problem = !success || state.outcomeUnknown || state.status == TransferSessionStatus::Failed
                             || state.status == TransferSessionStatus::OutcomeUnknown;
        scheduleRemoteProgressDismiss(m_remoteJobKey, problem);
    }
    m_progressRevealedByUser = false;
}

void LanTransferUiController::clearMoveAndRefreshState()
{
    m_moveAfterTransfer = false;
    m_moveSourcesRemote = false;
    m_moveLocalSources.clear();
    m_moveRemoteSources.clear();
    m_moveEnumeratedItems.clear();
    m_refreshDeviceId.clear();
    m_refreshShareId.clear();
    m_refreshRelativePath.clear();
    m_refreshLocalPath.clear();
}

void LanTransferUiController::removeMovedLocalSources()
{
    // The last look at each source and its removal may wait on a share:
    // they run off the GUI thread, on the share's own thread.
    const QList<TransferItem> items = m_moveEnumeratedItems;
    const QList<TransferFileOutcome> outcomes = LanTransferManager::instance()->lastFileOutcomes();
    QStringList paths;
    for (const TransferItem &item : items)
        paths.append(item.localPath);
    OffThreadTask::run<LanUploadMoveCleanup::Result>(
        this, paths,
        [items, outcomes] { return LanUploadMoveCleanup::removeTransferredSources(items, outcomes); },
        [this](const LanUploadMoveCleanup::Result &result) {
            emit logLine(tr("移動元を削除しました: ファイル %1 件、フォルダー %2 件")
                             .arg(result.removedFiles)
                             .arg(result.removedFolders));
            for (int i = 0; i < result.keptLines.size() && i < kLanJobsKeptLinesShown; ++i)
                emit logLine(result.keptLines.at(i));
            if (result.keptLines.size() > kLanJobsKeptLinesShown)
                emit logLine(tr("...ほか %1 件を移動元に残しました").arg(result.keptLines.size() - kLanJobsKeptLinesShown));
            FilePanelFileOperations::completeCutTransfer();
            emit moveCleanupFinished(result.removedFiles, result.failed);
        });
}

void LanTransferUiController::deleteMovedRemoteSources()
{
    auto *cleanup = new LanDownloadMoveCleanup(this);
    connect(cleanup, &LanDownloadMoveCleanup::logLine, this, &LanTransferUiController::logLine);
    const QString deviceId = m_moveRemoteSources.isEmpty() ? QString() : m_moveRemoteSources.first().deviceId;
    const QString shareId = m_moveRemoteSources.isEmpty() ? QString() : m_moveRemoteSources.first().shareId;
    const QString folder = m_refreshRelativePath;
    connect(cleanup, &LanDownloadMoveCleanup::finished, this,
            [this, deviceId, shareId, folder](int deleted, int failed, const QStringList &failedPaths) {
                Q_UNUSED(failedPaths);
                if (failed > 0)
                    emit logLine(tr("相手PCの移動元を %1 件削除できませんでした。").arg(failed));
                else
                    emit logLine(tr("相手PCの移動元を削除しました: %1 件").arg(deleted));
                if (!deviceId.isEmpty())
                    emit remoteDirectoryRefreshRequested(deviceId, shareId, folder);
                emit moveCleanupFinished(deleted, failed);
            });
    cleanup->start(m_moveRemoteSources, LanTransferManager::instance()->lastFileOutcomes());
}

void LanTransferUiController::onMoveDeleteFinished(const LanFsOpResult &result)
{
    // The deletes of a download move are awaited one by one by
    // LanDownloadMoveCleanup; nothing arrives here.
    Q_UNUSED(result);
}
