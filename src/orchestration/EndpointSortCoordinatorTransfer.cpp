#include "orchestration/EndpointSortCoordinator.h"

#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/TransferRequest.h"
#include "lan/service/LanTransferManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativeStat.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QUuid>

// The mapped upload or download, the distribution the peer runs on its own
// disk, and the removal of sources after a confirmed move.

namespace {

qint64 endpointSortTransferMs(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

} // namespace

// ---- mapped transfer -----------------------------------------------------------

void EndpointSortCoordinator::executeMappedTransfer(const QList<EndpointSortTask> &tasks)
{
    if (tasks.isEmpty()) {
        complete(false, tr("条件に一致するファイルがありません。"));
        return;
    }
    if (!m_planningStarted)
        qWarning().noquote() << QStringLiteral("[Sort] BUG: new job started at Transferring without planning request=%1")
                                    .arg(m_requestId);
    m_tasks = tasks;
    const FileEndpointId route = tasks.first().source;
    const bool download = route.isLan() && m_destination.isLocal();
    const bool upload = route.isLocal() && m_destination.isLan();
    if (!download && !upload) {
        complete(false, tr("この振り分け経路は未対応です。"));
        return;
    }

    TransferRequest request;
    request.requestId = QUuid::createUuid();
    m_transferRequestId = request.requestId.toString(QUuid::WithoutBraces);
    request.operation = TransferRequestOperation::Copy;
    const QString executionId = TransferRecoveryJournal::currentExecutionId();
    if (!executionId.isEmpty())
        request.extra.insert(QStringLiteral("executionId"), executionId);
    request.extra.insert(QStringLiteral("direction"), download ? QStringLiteral("download") : QStringLiteral("upload"));
    request.extra.insert(QStringLiteral("sortDistribution"), true);
    request.extra.insert(QStringLiteral("activityRequestId"), m_requestId);
    request.extra.insert(QStringLiteral("conflictPolicy"), transferConflictPolicyId(m_conflictPolicy));
    if (download) {
        request.sourceDeviceId = route.deviceId;
        request.targetDeviceId = LanSettings::deviceId();
        request.destinationHint = m_destination.path;
        request.extra.insert(QStringLiteral("shareId"), m_sources.first().shareId);
    } else {
        request.sourceDeviceId = LanSettings::deviceId();
        request.targetDeviceId = m_destination.deviceId;
        request.extra.insert(QStringLiteral("shareId"), m_destination.shareId);
        request.extra.insert(QStringLiteral("destinationRelativePath"),
                             LanPathSafety::toProtocolPath(m_destination.path));
    }
    qint64 totalBytes = 0;
    request.items.reserve(m_tasks.size());
    for (EndpointSortTask &task : m_tasks) {
        TransferItem item;
        item.type = TransferItemType::File;
        item.size = task.size;
        item.expectedMetadata = true;
        const QString rel = m_destination.relativeChildPath(task.destination);
        if (download) {
            item.relativePath = LanPathSafety::toProtocolPath(task.source.path);
            item.modifiedTime = endpointSortTransferMs(task.modified);
            item.extra.insert(QStringLiteral("destinationRelativePath"), rel);
        } else {
            item.relativePath = rel;
            if (!task.modified.isValid()) {
                // The sender checks the file against this time, so it is the
                // file's own, and the removal after a move expects it too.
                const NativeStat st = NativeStat::query(task.source.path, NativeStat::ModifiedTime, true);
                if (st.ok && st.hasModifiedTime)
                    task.modified = QDateTime::fromMSecsSinceEpoch(st.modifiedMs);
            }
            item.modifiedTime = endpointSortTransferMs(task.modified);
            item.localPath = task.source.path;
        }
        totalBytes += qMax<qint64>(0, task.size);
        request.items.append(item);
    }
    if (download && !executionId.isEmpty()) {
        // Before the peer sends anything: after a kill, only the folders the
        // journal notes are searched for the run's partial files, and a
        // queue's local items noted theirs already.
        QList<TransferTask> writes;
        writes.reserve(m_tasks.size());
        for (const EndpointSortTask &task : std::as_const(m_tasks)) {
            TransferTask write;
            write.sourcePath = task.source.path;
            write.destinationPath = task.destination.isLocal() ? task.destination.path : QString();
            write.size = qMax<qint64>(1, task.size); // a file: its folder alone
            writes.append(write);
        }
        if (!TransferRecoveryJournal::noteWriteFolders(writes))
            qWarning().noquote() << QStringLiteral("[Sort] the folders of the download were not noted request=%1")
                                        .arg(m_transferRequestId);
    }
    const QString peer = download ? route.deviceId : m_destination.deviceId;
    if (download) {
        emit logLine(QStringLiteral("[Sort] plan complete files=%1 bytes=%2").arg(m_tasks.size()).arg(totalBytes));
        emit logLine(QStringLiteral("[Sort] creating DownloadRequest requestId=%1 peer=%2")
                         .arg(m_transferRequestId, peerLabel(peer)));
    } else {
        emit logLine(QStringLiteral("[Sort] Local → Remote mapped upload files=%1 requestId=%2")
                         .arg(m_tasks.size())
                         .arg(m_transferRequestId));
    }
    emitPlanningProgress(PlanningPhase::ExchangingManifest, tr("%1と転送内容を確認中").arg(peerLabel(peer)), 0,
                         int(m_tasks.size()));
    writeJournalPhase(QStringLiteral("sendingManifest"), m_transferRequestId, QString());
    if (m_cancelRequested.load()) {
        // A cancel that came while the request was being built: nothing was
        // sent, so nothing has to be stopped on the peer.
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    m_lanTransferActive = true;
    LanTransferManager *manager = LanTransferManager::instance();
    const bool submitted =
        download ? manager->submitDownloadRequest(request, peer) : manager->submitTransferRequest(request, peer);
    if (!submitted) {
        m_lanTransferActive = false;
        complete(false, unreachableMessage(peerLabel(peer)));
    }
}

void EndpointSortCoordinator::onLanTransferProgress(const TransferProgressState &state)
{
    if (!m_busy || !m_lanTransferActive)
        return;
    if (m_transferRequestId.isEmpty() || state.requestId != m_transferRequestId)
        return;
    const QString phase = TransferRecoveryJournal::phaseFromSessionStatus(state.status);
    if (!phase.isEmpty())
        writeJournalPhase(phase, m_transferRequestId, QString());
}

void EndpointSortCoordinator::onTransferFinished(bool ok, bool cancelled, const QString &message,
                                                 const TransferProgressState &state)
{
    if (!m_busy)
        return;
    if (!m_lanTransferActive) {
        emit logLine(QStringLiteral("[Sort] ignore non-download disconnect request=%1 (browse/session != OutgoingDownload)")
                         .arg(state.requestId));
        return;
    }
    // Only the end of this job's own request counts: another session's end
    // (or one that names no request) must never remove this job's sources.
    if (m_transferRequestId.isEmpty() || state.requestId != m_transferRequestId)
        return;
    // The outcomes of the session that just ended; the manager keeps them
    // until the next one ends.
    const QList<TransferFileOutcome> outcomes = LanTransferManager::instance()->lastFileOutcomes();
    m_lanTransferActive = false;
    writeJournalPhase(QStringLiteral("finishing"), m_requestId, QString());
    if (ok && !cancelled) {
        m_skippedSourcePaths = state.skippedNames;
        if (m_move)
            deleteSourcesAfterSuccess(state, outcomes);
        const auto refresh = [this](const FileEndpointId &endpoint) {
            if (endpoint.isLan())
                emit remoteRefreshRequested(endpoint.deviceId, endpoint.shareId, endpoint.path);
            else
                emit localRefreshRequested(endpoint.path);
        };
        refresh(m_destination);
        if (!m_sources.isEmpty())
            refresh(m_sources.first());
        complete(true, tr("振り分けが完了しました。"));
        return;
    }
    if (cancelled || m_cancelRequested.load()) {
        complete(false, cancelledMessage());
        return;
    }
    complete(false, message);
}

// ---- server-side distribution --------------------------------------------------

void EndpointSortCoordinator::startServerSideSort()
{
    emitPlanningProgress(PlanningPhase::ExchangingManifest, tr("%1 上で振り分けを準備中...").arg(sourcePeerLabel()), 0,
                         0);
    writeJournalPhase(QStringLiteral("waitingManifestReady"), m_requestId, m_sources.first().deviceId);
    // The request travels on the device's browse session, which the job
    // opened; it goes out once that session is ready.
    m_serverSideWaitingBrowse = true;
    LanTransferManager::instance()->openBrowseSession(m_sources.first().deviceId, m_browseHolder);
}

void EndpointSortCoordinator::onBrowseReady(const QString &deviceId)
{
    if (!m_busy || !m_serverSideWaitingBrowse || m_sources.isEmpty() || deviceId != m_sources.first().deviceId)
        return;
    m_serverSideWaitingBrowse = false;
    sendServerSideSort();
}

void EndpointSortCoordinator::onBrowseDisconnected(const QString &deviceId, const QString &reason)
{
    if (!m_busy || deviceId != m_heldBrowseDevice)
        return;
    if (!m_serverSideWaitingBrowse && !m_enumeratePending)
        return;
    if (m_browseRetries < 3 && !m_cancelRequested.load()) {
        // The end of a session that an earlier user of the device let go
        // may arrive just after this job asked for its own: ask once more.
        ++m_browseRetries;
        emit logLine(QStringLiteral("[Sort] browse session lost; reopening request=%1").arg(m_requestId));
        LanTransferManager::instance()->openBrowseSession(deviceId, m_browseHolder);
        if (m_enumeratePending) {
            // Under an id of its own: whichever answer comes first and is
            // good is taken; a refusal counts only when nothing else is out.
            QJsonObject again = m_enumeratePayload;
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            again.insert(QStringLiteral("requestId"), id);
            m_enumerateIds.insert(id);
            LanTransferManager::instance()->requestEnumerateFiles(deviceId, again);
        }
        return;
    }
    if (m_cancelRequested.load()) {
        m_serverSideWaitingBrowse = false;
        m_enumeratePending = false;
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    if (m_serverSideWaitingBrowse) {
        m_serverSideWaitingBrowse = false;
        complete(false, reason.isEmpty() ? unreachableMessage(peerLabel(deviceId)) : reason);
        return;
    }
    if (m_enumeratePending) {
        // The enumeration waits on that session; it will not answer now.
        m_enumeratePending = false;
        complete(false, reason.isEmpty() ? tr("相手PCのファイル一覧を取得できませんでした。") : reason);
    }
}

void EndpointSortCoordinator::sendServerSideSort()
{
    if (m_cancelRequested.load()) {
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    const QString id = FileEndpointOps::instance()->sortDistribute(m_sources, m_destination, m_move, m_ruleSets,
                                                                   m_dictionaries, m_conflictPolicy);
    if (!m_busy)
        return;
    if (id.isEmpty()) {
        complete(false, tr("振り分けを開始できませんでした。"));
        return;
    }
    m_serverSideRequestId = id;
}

void EndpointSortCoordinator::onServerSideProgress(const TransferProgressState &state)
{
    if (!m_busy || m_serverSideRequestId.isEmpty())
        return;
    if (!state.requestId.isEmpty() && state.requestId != m_serverSideRequestId)
        return;
    TransferProgressState copy = state;
    copy.windowRole = 1;
    copy.direction = TransferDirection::RemoteOperation;
    copy.processingLocation = sourcePeerLabel();
    const bool transferring = state.status == TransferSessionStatus::Transferring || state.completedFiles > 0
                              || state.completedBytes > 0;
    copy.phase = transferring ? PlanningPhase::Transferring : PlanningPhase::ExchangingManifest;
    copy.message = transferring ? tr("%1 上で振り分け中...").arg(sourcePeerLabel())
                                : tr("%1 上で振り分けを準備中...").arg(sourcePeerLabel());
    writeJournalPhase(transferring ? QStringLiteral("transferring") : QStringLiteral("waitingManifestReady"),
                      m_serverSideRequestId, QString());
    emit progress(copy);
}

void EndpointSortCoordinator::onServerSideFinished(const QString &requestId, bool ok, const QString &errorCode,
                                                   const QString &message)
{
    if (!m_busy || m_serverSideRequestId.isEmpty() || requestId != m_serverSideRequestId)
        return;
    m_serverSideRequestId.clear();
    // Cancelled is what the user asked for or what the peer says by its
    // code; the peer's free text decides nothing.
    if (m_cancelRequested.load() || errorCode == QLatin1String("cancelled")) {
        complete(false, cancelledMessage());
        return;
    }
    if (ok) {
        if (m_destination.isLan())
            emit remoteRefreshRequested(m_destination.deviceId, m_destination.shareId, m_destination.path);
        const FileEndpointId &first = m_sources.first();
        if (first.isLan())
            emit remoteRefreshRequested(first.deviceId, first.shareId, first.path);
        complete(true, tr("振り分けが完了しました。"));
        return;
    }
    complete(false, message.isEmpty() ? tr("振り分けに失敗しました。") : message);
}

// ---- removal after a move ------------------------------------------------------

void EndpointSortCoordinator::deleteSourcesAfterSuccess(const TransferProgressState &state,
                                                        const QList<TransferFileOutcome> &outcomes)
{
    // Only a success the other side confirmed removes anything; an outcome
    // that is not known for sure keeps every source.
    if (state.outcomeUnknown || state.status != TransferSessionStatus::Success) {
        emit logLine(QStringLiteral("[Sort] transfer outcome not confirmed; sources kept request=%1").arg(m_requestId));
        return;
    }
    QSet<QString> skipped;
    for (const QString &path : std::as_const(m_skippedSourcePaths)) {
        skipped.insert(path);
        skipped.insert(LanPathSafety::toProtocolPath(path));
    }
    const auto isSkipped = [&skipped](const QString &path) {
        return skipped.contains(path) || skipped.contains(QDir::toNativeSeparators(path))
               || skipped.contains(QDir::fromNativeSeparators(path))
               || skipped.contains(LanPathSafety::toProtocolPath(path));
    };
    // Per path: how many files the transfer committed, and whether any file
    // of that path was not delivered. A path named both ways stays.
    QHash<QString, int> done;
    QSet<QString> notDone;
    for (const TransferFileOutcome &outcome : outcomes) {
        const QString key = LanPathSafety::toProtocolPath(outcome.relativePath);
        if (outcome.status() == 0)
            ++done[key];
        else
            notDone.insert(key);
    }
    const bool download = !m_tasks.isEmpty() && m_tasks.first().source.isLan();
    QHash<QString, int> planned;
    for (const EndpointSortTask &task : std::as_const(m_tasks)) {
        const QString key = download ? LanPathSafety::toProtocolPath(task.source.path)
                                     : m_destination.relativeChildPath(task.destination);
        ++planned[key];
    }
    QList<FileEndpointId> removals;
    QList<FileEndpointExpectation> expectations;
    int kept = 0;
    for (const EndpointSortTask &task : std::as_const(m_tasks)) {
        const QString key = download ? LanPathSafety::toProtocolPath(task.source.path)
                                     : m_destination.relativeChildPath(task.destination);
        const QString sourceKey = LanPathSafety::toProtocolPath(task.source.path);
        const bool delivered = done.value(key) >= planned.value(key) && !notDone.contains(key)
                               && !notDone.contains(sourceKey) && !isSkipped(task.source.path) && !isSkipped(key);
        if (!delivered) {
            ++kept;
            continue;
        }
        FileEndpointExpectation expectation;
        expectation.size = qMax<qint64>(0, task.size);
        expectation.modifiedMs = task.modified.isValid() ? task.modified.toMSecsSinceEpoch() : -1;
        removals.append(task.source);
        expectations.append(expectation);
    }
    emit logLine(QStringLiteral("[Sort] move removes sources=%1 kept=%2 request=%3")
                     .arg(removals.size())
                     .arg(kept)
                     .arg(m_requestId));
    if (removals.isEmpty())
        return;
    if (!download) {
        // Local sources go at once, each only while it is still the file
        // that was sent.
        FileEndpointOps::instance()->removeItems(removals, expectations);
        QSet<QString> folders;
        for (const FileEndpointId &removed : std::as_const(removals))
            folders.insert(QFileInfo(removed.path).path());
        for (const QString &folder : std::as_const(folders))
            emit localRefreshRequested(folder);
        return;
    }
    // The removal travels on the device's browse session, which must outlive
    // the job until the peer has answered.
    auto *holder = new QObject(this);
    const QString deviceId = removals.first().deviceId;
    LanTransferManager::instance()->openBrowseSession(deviceId, holder);
    const QString removalId = FileEndpointOps::instance()->removeItems(removals, expectations);
    connect(FileEndpointOps::instance(), &FileEndpointOps::finished, holder,
            [this, holder, removalId, deviceId](const QString &requestId, bool ok, const QString &errorCode) {
                if (requestId != removalId)
                    return;
                emit logLine(QStringLiteral("[Sort] remote source removal finished ok=%1 code=%2 request=%3")
                                 .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), errorCode, requestId));
                LanTransferManager::instance()->closeBrowseSession(deviceId, holder);
                holder->deleteLater();
            });
    // Never held for ever: a peer that does not answer lets go in time.
    QTimer::singleShot(10 * 60 * 1000, holder, [holder, deviceId] {
        LanTransferManager::instance()->closeBrowseSession(deviceId, holder);
        holder->deleteLater();
    });
}
