#include "orchestration/EndpointSortCoordinator.h"

#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "reservations/TransferReservationItem.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QCoreApplication>
#include <QDebug>
#include <QUuid>

namespace {

QString endpointSortGenericTr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

} // namespace

EndpointSortCoordinator *EndpointSortCoordinator::instance()
{
    static EndpointSortCoordinator coordinator;
    return &coordinator;
}

EndpointSortCoordinator::EndpointSortCoordinator()
{
    qRegisterMetaType<TransferProgressState>("TransferProgressState");
    LanTransferManager *manager = LanTransferManager::instance();
    connect(manager, &LanTransferManager::enumerateFilesReceived, this, [this](const LanEnumerateFilesResult &result) {
        if (m_busy && m_enumeratePending && m_enumerateIds.contains(result.requestId))
            onEnumerate(result);
    });
    connect(manager, &LanTransferManager::transferFinished, this, &EndpointSortCoordinator::onTransferFinished);
    connect(manager, &LanTransferManager::progressUpdated, this, &EndpointSortCoordinator::onLanTransferProgress);
    connect(manager, &LanTransferManager::browseReady, this, &EndpointSortCoordinator::onBrowseReady);
    connect(manager, &LanTransferManager::browseDisconnected, this, &EndpointSortCoordinator::onBrowseDisconnected);
    FileEndpointOps *ops = FileEndpointOps::instance();
    connect(ops, &FileEndpointOps::finished, this,
            [this](const QString &requestId, bool ok, const QString &errorCode, const QString &message) {
                onServerSideFinished(requestId, ok, errorCode, message);
            });
    connect(ops, &FileEndpointOps::progress, this, &EndpointSortCoordinator::onServerSideProgress);
}

QString EndpointSortCoordinator::unreachableMessage(const QString &peer)
{
    return tr("%1へ接続できません。").arg(peer);
}

QString EndpointSortCoordinator::cancelledMessage()
{
    return tr("振り分けをキャンセルしました。");
}

// ---- start and routing --------------------------------------------------------

QString EndpointSortCoordinator::start(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                                       bool move, const QJsonArray &ruleSets, const QJsonArray &dictionaries,
                                       TransferConflictPolicy conflictPolicy)
{
    if (isBusy()) {
        qWarning().noquote() << QStringLiteral("[Sort] start refused: already busy request=%1")
                                    .arg(m_busy ? m_requestId : m_heldJobs.value(0));
        return QString();
    }
    if (m_holdJobs) {
        const QString held = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_heldJobs.append(held);
        return held;
    }
    m_cancelRequested.store(false);
    m_sources = sources;
    m_destination = destination;
    m_move = move;
    m_conflictPolicy = conflictPolicy;
    m_ruleSets = ruleSets;
    m_dictionaries = dictionaries;
    m_tasks.clear();
    m_skippedSourcePaths.clear();
    m_transferRequestId.clear();
    m_serverSideRequestId.clear();
    ++m_jobGeneration;
    m_lanTransferActive = false;
    m_rulePlanningActive = false;
    m_planningStarted = false;
    m_enumeratePending = false;
    m_serverSideWaitingBrowse = false;
    m_browseRetries = 0;
    m_safeFolders.clear();
    m_lastJournalPhase.clear();
    m_requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_busy = true;
    const QString requestId = m_requestId;

    const QString journalPeer = !sources.isEmpty() ? (sources.first().isLan() ? sources.first().deviceId : QString())
                                                   : destination.deviceId;
    writeJournalPhase(QStringLiteral("enumerating"), m_requestId, journalPeer);
    markPlanningStarted();

    if (sources.isEmpty() || !destination.isValid()) {
        complete(false, tr("振り分け元または振り分け先が指定されていません。"));
        return requestId;
    }
    for (const FileEndpointId &source : sources) {
        if (!source.isValid()) {
            complete(false, tr("振り分け元または振り分け先が指定されていません。"));
            return requestId;
        }
    }
    const FileEndpointId &first = sources.first();
    for (const FileEndpointId &source : sources) {
        // LAN sources must lie on one share of one device: the listing, the
        // transfer and the removal all name the first source's share, so a
        // folder of another share would be looked up in the wrong place.
        const bool sameKind = source.isLan() == first.isLan();
        const bool sameLan = !first.isLan()
                             || (source.deviceId == first.deviceId && source.shareId == first.shareId);
        if (!sameKind || !sameLan) {
            complete(false, tr("混在した振り分け元は扱えません。"));
            return requestId;
        }
    }

    LanTransferManager *manager = LanTransferManager::instance();
    const QString peer = first.isLan() ? first.deviceId : (destination.isLan() ? destination.deviceId : QString());
    if (first.isLan() && destination.isLan() && !first.sameLanDevice(destination)) {
        complete(false, tr("異なるLAN端末同士の振り分けは、このバージョンでは未対応です。"));
        return requestId;
    }
    if (!peer.isEmpty() && (!manager->isInitialized() || !PeerRegistry::instance()->contains(peer))) {
        // Nobody to ask: without the LAN service or without a pairing the
        // job could only wait for an answer that never comes.
        complete(false, unreachableMessage(peerLabel(peer)));
        return requestId;
    }
    if (!peer.isEmpty())
        holdBrowseSession(peer);

    if (first.isLocal()) {
        startLocalScan();
    } else if (destination.isLocal()) {
        startRemoteEnumerate();
    } else {
        emit logLine(QStringLiteral("[Sort] same LAN device; server-side sortDistribute (no LAN file body)"));
        startServerSideSort();
    }
    return requestId;
}

void EndpointSortCoordinator::holdBrowseSession(const QString &deviceId)
{
    releaseBrowseSession();
    m_browseHolder = new QObject(this);
    m_heldBrowseDevice = deviceId;
    LanTransferManager::instance()->openBrowseSession(deviceId, m_browseHolder);
}

void EndpointSortCoordinator::releaseBrowseSession()
{
    if (!m_browseHolder)
        return;
    LanTransferManager::instance()->closeBrowseSession(m_heldBrowseDevice, m_browseHolder);
    delete m_browseHolder;
    m_browseHolder = nullptr;
    m_heldBrowseDevice.clear();
}

void EndpointSortCoordinator::markPlanningStarted()
{
    m_planningStarted = true;
    qInfo().noquote() << QStringLiteral("[Sort] new job phase=EnumeratingSource requestId=%1 sources=%2 dest=%3")
                             .arg(m_requestId,
                                  m_sources.isEmpty() ? QStringLiteral("(none)") : m_sources.first().toString(),
                                  m_destination.toString());
    const bool lanFirst = !m_sources.isEmpty() && m_sources.first().isLan();
    emitPlanningProgress(PlanningPhase::Enumerating,
                         lanFirst ? tr("%1 の対象ファイルを確認中...").arg(sourcePeerLabel())
                                  : tr("このPCの対象ファイルを確認中..."),
                         0, 0);
}

// ---- end of a job --------------------------------------------------------------

void EndpointSortCoordinator::complete(bool ok, const QString &message)
{
    if (!m_busy)
        return;
    m_rulePlanningActive = false;
    m_busy = false;
    m_lanTransferActive = false;
    m_serverSideRequestId.clear();
    m_enumeratePending = false;
    m_serverSideWaitingBrowse = false;

    const QString requestId = m_requestId;
    QString deviceId;
    if (m_destination.isLan())
        deviceId = m_destination.deviceId;
    else if (!m_sources.isEmpty())
        deviceId = m_sources.first().isLan() ? m_sources.first().deviceId : QString();
    const QString shareId = m_destination.isLan() ? m_destination.shareId : QString();
    const QString relativePath = m_destination.path;
    releaseBrowseSession();
    clearExecutionState();
    qInfo().noquote() << QStringLiteral("[Sort] job finished ok=%1 request=%2 message=%3")
                             .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), requestId, message);
    emit finished(requestId, ok, ok ? QString() : QStringLiteral("operation_failed"), message, deviceId, shareId,
                  relativePath);
}

void EndpointSortCoordinator::clearExecutionState()
{
    m_sources.clear();
    m_destination = FileEndpointId::local(QString());
    m_destination.path.clear();
    m_move = false;
    m_conflictPolicy = TransferConflictPolicy::Skip;
    m_ruleSets = QJsonArray();
    m_dictionaries = QJsonArray();
    m_tasks.clear();
    m_skippedSourcePaths.clear();
    m_transferRequestId.clear();
    m_serverSideRequestId.clear();
    m_planningStarted = false;
    m_lanTransferActive = false;
    m_rulePlanningActive = false;
    m_requestId.clear();
}

void EndpointSortCoordinator::cancel()
{
    m_cancelRequested.exchange(true);
    if (m_busy && m_lanTransferActive)
        LanTransferManager::instance()->cancelCurrent();
    if (m_busy && m_serverSideWaitingBrowse) {
        // Nothing was sent yet: there is nobody to wait for.
        m_serverSideWaitingBrowse = false;
        complete(false, tr("転送準備をキャンセルしました。"));
    }
    const QList<QString> held = m_heldJobs;
    for (const QString &requestId : held)
        finishHeldJobForTesting(requestId, false, QStringLiteral("cancelled"), cancelledMessage());
}

bool EndpointSortCoordinator::finishHeldJobForTesting(const QString &requestId, bool ok, const QString &errorCode,
                                                      const QString &message)
{
    if (!m_heldJobs.removeOne(requestId))
        return false;
    // Idle and forgotten before the report, so a listener can start the next job.
    emit finished(requestId, ok, errorCode, message, QString(), QString(), QString());
    return true;
}

QStringList EndpointSortCoordinator::heldJobsForTesting() const
{
    return QStringList(m_heldJobs.cbegin(), m_heldJobs.cend());
}

// ---- progress and labels -------------------------------------------------------

QString EndpointSortCoordinator::peerLabel(const QString &deviceId)
{
    const QString name = PeerRegistry::instance()->peer(deviceId).displayName.trimmed();
    return name.isEmpty() ? deviceId : name;
}

QString EndpointSortCoordinator::directionLabel(const FileEndpointId &source, const FileEndpointId &destination)
{
    if (source.isLan() && destination.isLocal())
        return endpointSortGenericTr("%1 → このPC").arg(peerLabel(source.deviceId));
    if (source.isLan() && destination.isLan() && source.sameLanDevice(destination))
        return endpointSortGenericTr("%1上").arg(peerLabel(source.deviceId));
    if (source.isLocal() && destination.isLan())
        return endpointSortGenericTr("このPC → %1").arg(peerLabel(destination.deviceId));
    return endpointSortGenericTr("振り分け");
}

void EndpointSortCoordinator::writeJournalPhase(const QString &phase, const QString &requestId,
                                                const QString &peerDeviceId)
{
    // The LAN session reports often; the journal is rewritten only when what
    // it says changes.
    const QString key = phase + QLatin1Char('\n') + requestId + QLatin1Char('\n') + peerDeviceId;
    if (key == m_lastJournalPhase)
        return;
    m_lastJournalPhase = key;
    TransferRecoveryJournal::updatePhase(phase, requestId, peerDeviceId);
}

void EndpointSortCoordinator::emitPlanningProgress(PlanningPhase phase, const QString &text, int current, int total)
{
    TransferProgressState state;
    state.requestId = m_requestId;
    state.phase = phase;
    state.direction = TransferDirection::RemoteOperation;
    state.windowRole = 1;
    state.status = phase == PlanningPhase::Transferring ? TransferSessionStatus::Transferring
                                                        : TransferSessionStatus::Preparing;
    state.message = text;
    state.processingLocation = processingLocationFor(phase);
    state.title = directionLabel(m_sources.isEmpty() ? FileEndpointId() : m_sources.first(), m_destination);
    state.completedFiles = current;
    state.totalFiles = total;
    if (!m_sources.isEmpty() && m_sources.first().isLan()) {
        state.peerDeviceId = m_sources.first().deviceId;
        state.peerName = peerLabel(state.peerDeviceId);
    } else if (m_destination.isLan()) {
        state.peerDeviceId = m_destination.deviceId;
        state.peerName = peerLabel(state.peerDeviceId);
    }
    emit progress(state);
}

QString EndpointSortCoordinator::processingLocationFor(PlanningPhase phase) const
{
    const bool lanFirst = !m_sources.isEmpty() && m_sources.first().isLan();
    const bool sameDevice = lanFirst && m_destination.isLan() && m_sources.first().sameLanDevice(m_destination);
    switch (phase) {
    case PlanningPhase::Enumerating:
        return sourcePeerLabel();
    case PlanningPhase::EvaluatingRules:
    case PlanningPhase::BuildingPlan:
        return tr("このPC");
    case PlanningPhase::ExchangingManifest:
        if (lanFirst && (m_destination.isLocal() || sameDevice))
            return sourcePeerLabel();
        if (m_destination.isLan())
            return peerLabel(m_destination.deviceId);
        return sourcePeerLabel();
    case PlanningPhase::Transferring:
        return sameDevice ? sourcePeerLabel() : tr("このPC");
    default:
        return QString();
    }
}

QString EndpointSortCoordinator::sourcePeerLabel() const
{
    if (!m_sources.isEmpty() && m_sources.first().isLan())
        return peerLabel(m_sources.first().deviceId);
    return tr("このPC");
}

QString EndpointSortCoordinator::destPeerLabel() const
{
    return m_destination.isLan() ? peerLabel(m_destination.deviceId) : tr("このPC");
}

QString EndpointSortCoordinator::ruleSummaryText() const
{
    QStringList names;
    for (const QJsonValue &value : m_ruleSets) {
        const QString name = value.toObject().value(QStringLiteral("name")).toString().trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return formatReservationRuleSummary(names);
}
