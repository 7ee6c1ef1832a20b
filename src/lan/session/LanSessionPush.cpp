// Push transfers of a session: the manifest both ways, the offer and its
// answer, the outcome query, and the data phase handed to the two push
// roles (LanPushSender, LanPushReceiver).

#include "lan/session/LanSession.h"

#include "lan/protocol/LanConnection.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/LanTransferOutcomeStore.h"
#include "lan/protocol/LanWireNumber.h"
#include "transfer/TransferItemType.h"
#include "lan/protocol/TransferRequestOperation.h"
#include "lan/transfer/LanPushReceiver.h"
#include "lan/transfer/LanPushSender.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QCoreApplication>
#include <algorithm>
#include <QJsonArray>
#include <QPointer>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QUuid>

namespace {

const int lanSessionPushMetaTypes = [] {
    qRegisterMetaType<LanIncomingOffer>("LanIncomingOffer");
    TransferFileOutcome::registerMetaTypes();
    return 0;
}();

TransferDuplicatePolicy lanSessionPushDuplicateFor(const TransferRequest &request)
{
    switch (transferConflictPolicyFromId(request.extra.value(QStringLiteral("conflictPolicy")).toString())) {
    case TransferConflictPolicy::AutoRename:
        return TransferDuplicatePolicy::Rename;
    case TransferConflictPolicy::Overwrite:
        return TransferDuplicatePolicy::Overwrite;
    default:
        return TransferDuplicatePolicy::Skip;
    }
}

QString lanSessionPushUuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

// ---- starting a push ------------------------------------------------------

void LanSession::startOutgoingTransfer(const TransferRequest &request)
{
    Q_UNUSED(lanSessionPushMetaTypes);
    m_request = request;
    m_fileOutcomes.clear();
    m_executionId = request.extra.value(QStringLiteral("executionId")).toString();
    m_progress.requestId = lanSessionPushUuidText(request.requestId);
    m_progress.direction = TransferDirection::Send;
    m_progress.status = TransferSessionStatus::Connecting;
    m_progress.itemCount = qint32(request.items.size());
    m_progress.totalFiles = request.fileCount();
    m_progress.totalBytes = request.totalBytes();
    m_progress.message = tr("接続しています...");
    emitProgress();
    if (m_authenticated)
        beginManifestSend();
    else
        sendHello(); // the manifest follows once the peer is authenticated
}

void LanSession::startPushAfterAuthentication()
{
    if (m_kind == LanSessionKind::OutgoingTransfer && !m_sessionFinished && !m_manifestMode)
        beginManifestSend();
}

bool LanSession::pushPeerAuthenticated(LanProtocol::MessageType type)
{
    return ensureAuthenticated(LanProtocol::messageTypeName(type), true);
}

// ---- routing --------------------------------------------------------------

bool LanSession::routePushJson(LanProtocol::MessageType type, const QJsonObject &body)
{
    switch (type) {
    case LanProtocol::TransferManifestBegin:
        handleTransferManifestBegin(body);
        return true;
    case LanProtocol::TransferManifestChunk:
        handleTransferManifestChunk(body);
        return true;
    case LanProtocol::TransferManifestEnd:
        handleTransferManifestEnd(body);
        return true;
    case LanProtocol::TransferManifestReady:
        handleTransferManifestReady(body);
        return true;
    case LanProtocol::TransferOffer:
        handleTransferOffer(body);
        return true;
    case LanProtocol::DownloadRequest:
        handleDownloadRequest(body);
        return true;
    case LanProtocol::TransferAccept:
        handleTransferAccept(body);
        return true;
    case LanProtocol::TransferReject:
        handleTransferReject(body);
        return true;
    case LanProtocol::TransferOutcomeQuery:
        handleTransferOutcomeQuery(body);
        return true;
    case LanProtocol::DirectoryEntry:
    case LanProtocol::FileBegin:
    case LanProtocol::FileEnd:
    case LanProtocol::TransferComplete:
        if (!pushPeerAuthenticated(type))
            return true;
        if (!m_pushReceiver)
            return false; // no accepted offer: not handled
        m_pushReceiver->handleJson(type, body);
        return true;
    case LanProtocol::FileSkip:
        if (m_pushReceiver)
            m_pushReceiver->handleJson(type, body);
        else if (m_pushSender)
            m_pushSender->handleJson(type, body);
        return m_pushReceiver || m_pushSender;
    case LanProtocol::FileReady:
    case LanProtocol::TransferCompleteAck:
        if (!m_pushSender)
            return false;
        m_pushSender->handleJson(type, body);
        return true;
    default:
        return false;
    }
}

bool LanSession::routePushBinary(const QByteArray &payload)
{
    if (!m_pushReceiver)
        return false;
    m_pushReceiver->handleChunk(payload);
    return true;
}

bool LanSession::resumePushWrite()
{
    if (m_manifestSendPaused) {
        m_manifestSendPaused = false;
        sendNextManifestChunk();
        return true;
    }
    if (m_pushSender && (m_kind == LanSessionKind::Incoming || m_kind == LanSessionKind::OutgoingTransfer)) {
        m_pushSender->onWriteReady();
        return true;
    }
    return false;
}

void LanSession::discardPushState()
{
    m_manifestSendPaused = false;
    m_manifestItems.clear();
    m_manifestNextIndex = 0;
    m_manifestChunksSent = 0;
    m_manifestBytesSent = 0;
    m_offerPending = false;
    // The roles go quietly: their partial files are removed, their ends are
    // not reported again.
    if (m_pushReceiver) {
        disconnect(m_pushReceiver, nullptr, this, nullptr);
        m_pushReceiver->abort(QString());
        m_pushReceiver->deleteLater();
        m_pushReceiver = nullptr;
    }
    if (m_pushSender) {
        disconnect(m_pushSender, nullptr, this, nullptr);
        m_pushSender->abort(QString());
        m_pushSender->deleteLater();
        m_pushSender = nullptr;
    }
}

// ---- manifest, client side ------------------------------------------------

void LanSession::markManifestPreparing(TransferSessionStatus status, const QString &logLine)
{
    m_progress.status = status;
    m_progress.phase = PlanningPhase(4);
    logSessionEvent(logLine);
    emitProgress();
}

void LanSession::beginManifestSend()
{
    if (!m_connection || !m_connection->isOpen())
        return;
    m_manifestMode = true;
    m_manifestSendPaused = false;
    m_manifestNextIndex = 0;
    m_manifestChunksSent = 0;
    m_manifestBytesSent = 0;
    markManifestPreparing(TransferSessionStatus::SendingManifest,
                          QStringLiteral("manifest send started files=%1").arg(m_request.fileCount()));
    m_connection->setWatchdogMode(LanProtocol::WatchdogMode::RecvOrSendProgress);
    const QJsonObject &extra = m_request.extra;
    QJsonObject begin;
    begin.insert(QStringLiteral("requestId"), m_progress.requestId);
    begin.insert(QStringLiteral("shareId"), extra.value(QStringLiteral("shareId")).toString());
    begin.insert(QStringLiteral("itemCount"), double(m_request.items.size()));
    begin.insert(QStringLiteral("fileCount"), m_request.fileCount());
    begin.insert(QStringLiteral("totalBytes"), double(m_request.totalBytes()));
    begin.insert(QStringLiteral("operation"), transferRequestOperationId(m_request.operation));
    begin.insert(QStringLiteral("conflictPolicy"), extra.value(QStringLiteral("conflictPolicy")).toString());
    begin.insert(QStringLiteral("direction"), m_kind == LanSessionKind::OutgoingDownload ? QStringLiteral("download")
                                                                                          : QStringLiteral("upload"));
    if (extra.value(QStringLiteral("sortDistribution")).toBool()) {
        begin.insert(QStringLiteral("sortDistribution"), true);
        const QString activity = extra.value(QStringLiteral("activityRequestId")).toString();
        if (!activity.isEmpty())
            begin.insert(QStringLiteral("activityRequestId"), activity);
    }
    if (!m_executionId.isEmpty())
        begin.insert(QStringLiteral("executionId"), m_executionId);
    const QString destination = extra.value(QStringLiteral("destinationRelativePath")).toString();
    if (!destination.isEmpty())
        begin.insert(QStringLiteral("destinationRelativePath"), destination);
    if (!m_connection->sendJson(LanProtocol::TransferManifestBegin, begin)) {
        failManifestSend(QStringLiteral("io_error"), tr("転送内容の送信に失敗しました。"));
        return;
    }
    sendNextManifestChunk();
}

void LanSession::sendNextManifestChunk()
{
    if (m_sessionFinished || !m_manifestMode || !m_connection || !m_connection->isOpen())
        return;
    if (m_manifestNextIndex >= m_request.items.size()) {
        completeManifestSend();
        return;
    }
    if (!m_connection->canQueueBulkFrame()) {
        m_manifestSendPaused = true;
        return;
    }
    qint64 bytes = 0;
    bool oversized = false;
    const QJsonArray entries = LanTransferManifest::chunkAt(m_request.items, m_manifestNextIndex, &bytes, &oversized);
    if (oversized)
        logSessionEvent(QStringLiteral("manifest single entry exceeds chunk cap bytes=%1; sending alone").arg(bytes));
    QJsonObject chunk;
    chunk.insert(QStringLiteral("requestId"), m_progress.requestId);
    chunk.insert(QStringLiteral("startIndex"), m_manifestNextIndex);
    chunk.insert(QStringLiteral("entries"), entries);
    if (!m_connection->sendJson(LanProtocol::TransferManifestChunk, chunk)) {
        failManifestSend(QStringLiteral("io_error"), tr("転送内容の送信に失敗しました。"));
        return;
    }
    m_manifestNextIndex += int(entries.size());
    ++m_manifestChunksSent;
    m_manifestBytesSent += bytes;
    logSessionEvent(QStringLiteral("manifest chunk %1/%2 count=%3 payload=%4KB queued=%5KB")
                        .arg(m_manifestNextIndex)
                        .arg(m_request.items.size())
                        .arg(entries.size())
                        .arg((bytes + 1023) / 1024)
                        .arg((m_connection->queuedWriteBytes() + 1023) / 1024));
    QPointer<LanSession> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_manifestSendPaused)
            self->sendNextManifestChunk();
    });
}

void LanSession::completeManifestSend()
{
    if (!m_connection || !m_connection->isOpen())
        return;
    QJsonObject end;
    end.insert(QStringLiteral("requestId"), m_progress.requestId);
    if (!m_connection->sendJson(LanProtocol::TransferManifestEnd, end)) {
        failManifestSend(QStringLiteral("io_error"), tr("転送内容の送信に失敗しました。"));
        return;
    }
    m_manifestNextIndex = int(m_request.items.size()) + 1; // nothing more to send
    m_connection->setWatchdogMode(LanProtocol::WatchdogMode::RecvRequired);
    markManifestPreparing(TransferSessionStatus::WaitingManifestReady,
                          QStringLiteral("manifest send finished files=%1 bytes=%2 chunks=%3")
                              .arg(m_request.fileCount())
                              .arg(m_manifestBytesSent)
                              .arg(m_manifestChunksSent));
}

void LanSession::failManifestSend(const QString &code, const QString &message)
{
    logSessionEvent(QStringLiteral("manifest send failed code=%1").arg(code));
    complete(false, false, message);
}

void LanSession::handleTransferManifestReady(const QJsonObject &body)
{
    if (m_kind != LanSessionKind::OutgoingTransfer && m_kind != LanSessionKind::OutgoingDownload)
        return;
    const bool ok = body.value(QStringLiteral("ok")).toBool(false);
    const int accepted = body.value(QStringLiteral("acceptedCount")).toInt();
    m_progress.skippedChangedFiles = body.value(QStringLiteral("skippedChanged")).toInt();
    m_progress.skippedMissingFiles = body.value(QStringLiteral("skippedMissing")).toInt();
    m_progress.skippedFiles = body.value(QStringLiteral("skippedCount")).toInt();
    logSessionEvent(QStringLiteral("manifest validated accepted=%1 skipped=%2").arg(accepted).arg(m_progress.skippedFiles));
    if (!ok) {
        QString text = body.value(QStringLiteral("errorMessage")).toString();
        if (text.isEmpty())
            text = LanProtocol::userErrorMessage(body.value(QStringLiteral("errorCode")).toString());
        complete(false, false, text);
        return;
    }
    m_progress.itemCount = accepted;
    m_progress.totalFiles = body.contains(QStringLiteral("fileCount")) ? body.value(QStringLiteral("fileCount")).toInt()
                                                                        : accepted;
    m_progress.totalBytes = LanWireNumber::toInt64(body.value(QStringLiteral("totalBytes")), 0);
    markManifestPreparing(TransferSessionStatus::WaitingAccept, QStringLiteral("state=WaitingOffer"));
    if (m_kind == LanSessionKind::OutgoingTransfer)
        sendTransferOffer();
}

// ---- manifest, host side --------------------------------------------------

void LanSession::handleTransferManifestBegin(const QJsonObject &body)
{
    if (!pushPeerAuthenticated(LanProtocol::TransferManifestBegin))
        return;
    m_manifestMode = true;
    m_manifestValidated = false;
    m_manifestItems.clear();
    const QString requestId = body.value(QStringLiteral("requestId")).toString();
    m_progress.requestId = requestId;
    m_request = TransferRequest();
    m_request.requestId = QUuid::fromString(requestId);
    m_manifestShareId = body.value(QStringLiteral("shareId")).toString();
    if (!m_busyShareMarked)
        m_busyShareId = m_manifestShareId;
    m_request.extra.insert(QStringLiteral("shareId"), m_manifestShareId);
    const qint64 announced = LanWireNumber::toInt64(body.value(QStringLiteral("itemCount")), 0);
    // A peer may announce any count; the reservation is bounded.
    m_manifestItems.reserve(LanTransferManifest::reserveHint(announced));
    m_request.operation = transferRequestOperationFromId(body.value(QStringLiteral("operation")).toString());
    m_request.extra.insert(QStringLiteral("conflictPolicy"), body.value(QStringLiteral("conflictPolicy")).toString());
    m_manifestDirection = body.value(QStringLiteral("direction")).toString();
    m_manifestDownload = m_manifestDirection != QLatin1String("upload");
    m_sortDistribution = body.value(QStringLiteral("sortDistribution")).toBool(false);
    m_activityRequestId = body.value(QStringLiteral("activityRequestId")).toString();
    m_executionId = body.value(QStringLiteral("executionId")).toString();
    if (!m_executionId.isEmpty())
        m_request.extra.insert(QStringLiteral("executionId"), m_executionId);
    const QString destination = body.value(QStringLiteral("destinationRelativePath")).toString();
    if (!destination.isEmpty()) {
        m_request.extra.insert(QStringLiteral("destinationRelativePath"), destination);
        m_request.destinationHint = destination;
    }
    m_progress.direction = m_manifestDownload ? TransferDirection::Send : TransferDirection::Receive;
    m_progress.peerDeviceId = m_remoteDevice.deviceId;
    m_progress.peerName = m_remoteDevice.deviceName;
    if (m_connection)
        m_connection->setWatchdogMode(LanProtocol::WatchdogMode::RecvOrSendProgress);
    markManifestPreparing(TransferSessionStatus::ReceivingManifest,
                          QStringLiteral("manifest receive started items=%1").arg(announced));
    // The host's user sees a peer's distribution from its first message,
    // not only once the transfer is accepted.
    if (m_sortDistribution) {
        const QString peer = m_remoteDevice.deviceName.isEmpty() ? m_remoteDevice.deviceId : m_remoteDevice.deviceName;
        emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Progress, m_busyShareId, QString(),
                           int(announced), LanWireNumber::toInt64(body.value(QStringLiteral("totalBytes")), 0),
                           sortActivityRequestId(), QString(), tr("%1から振り分け要求\n転送内容を確認中").arg(peer), 0);
    }
}

void LanSession::handleTransferManifestChunk(const QJsonObject &body)
{
    if (!m_manifestMode || m_manifestValidated)
        return;
    const QString requestId = body.value(QStringLiteral("requestId")).toString();
    if (!m_progress.requestId.isEmpty() && requestId != m_progress.requestId)
        return;
    const QJsonArray entries = body.value(QStringLiteral("entries")).toArray();
    if (m_manifestItems.size() + entries.size() > LanTransferManifest::maxManifestItems()) {
        LanTransferManifest::ValidateResult refused;
        refused.errorCode = QStringLiteral("operation_failed");
        refused.errorMessage = tr("転送する項目が多すぎます。");
        m_manifestItems.clear();
        applyManifestValidateResult(refused);
        return;
    }
    for (const QJsonValue &entry : entries)
        m_manifestItems.append(LanTransferManifest::itemFromEntry(entry.toObject()));
    const qint64 total = LanWireNumber::toInt64(body.value(QStringLiteral("total")), 0);
    logSessionEvent(QStringLiteral("manifest receive %1/%2")
                        .arg(m_manifestItems.size())
                        .arg(std::max<qint64>(total, m_manifestItems.size())));
}

void LanSession::handleTransferManifestEnd(const QJsonObject &body)
{
    Q_UNUSED(body);
    if (!m_manifestMode || m_manifestValidated)
        return;
    logSessionEvent(QStringLiteral("manifest receive finished files=%1").arg(m_manifestItems.size()));
    startManifestValidationWorker();
}

void LanSession::startManifestValidationWorker()
{
    LanTransferManifest::ValidateIo io;
    io.download = m_manifestDownload;
    io.items = m_manifestItems;
    io.shareId = m_manifestShareId;
    // A push to this PC itself names no share: its paths are checked as
    // text now and against the chosen folder when each one is written.
    if (!m_manifestShareId.isEmpty() || m_manifestDownload) {
        const LanShare share = LanShareRegistry::instance()->share(m_manifestShareId);
        LanTransferManifest::ValidateResult failed;
        if (share.id.isEmpty())
            failed.errorCode = QStringLiteral("share_not_found");
        else if (!m_manifestDownload && share.permissions != LanSharePermission::ReadWrite)
            failed.errorCode = QStringLiteral("not_writable");
        if (!failed.errorCode.isEmpty()) {
            failed.errorMessage = LanProtocol::userErrorMessage(failed.errorCode);
            applyManifestValidateResult(failed);
            return;
        }
        io.shareId = share.id;
        io.rootPath = share.localPath;
        io.writable = share.permissions == LanSharePermission::ReadWrite;
    }
    if (m_connection)
        m_connection->setWatchdogMode(LanProtocol::WatchdogMode::RecvOrSendProgress);
    markManifestPreparing(TransferSessionStatus::ValidatingManifest,
                          QStringLiteral("manifest validation worker start files=%1").arg(io.items.size()));
    m_ioBusy = true;
    const int generation = ++m_ioGeneration;
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelRequested;
    // The answer comes back on the session's own thread (the LAN thread in the
    // service): the watcher lives there and dies with the session.
    auto *watcher = new QFutureWatcher<LanTransferManifest::ValidateResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        const LanTransferManifest::ValidateResult result = watcher->result();
        watcher->deleteLater();
        if (m_sessionFinished || generation != m_ioGeneration)
            return; // ended or superseded meanwhile
        m_ioBusy = false;
        logSessionEvent(QStringLiteral("manifest validation worker end ok=%1 accepted=%2 skipped=%3")
                            .arg(result.ok ? 1 : 0)
                            .arg(result.items.size())
                            .arg(result.skippedChanged + result.skippedMissing));
        applyManifestValidateResult(result);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                         [io, cancel] { return LanTransferManifest::validate(io, cancel.get()); }));
}

void LanSession::sendManifestReady(const LanTransferManifest::ValidateResult &result)
{
    if (m_connection && m_connection->isOpen())
        m_connection->sendJson(LanProtocol::TransferManifestReady,
                               LanTransferManifest::readyBody(m_progress.requestId, result));
}

void LanSession::applyManifestValidateResult(const LanTransferManifest::ValidateResult &result)
{
    sendManifestReady(result);
    if (!result.ok) {
        complete(false, false, result.errorMessage);
        return;
    }
    m_manifestValidated = true;
    m_manifestItems = result.items;
    m_request.items = result.items;
    m_progress.skippedChangedFiles = result.skippedChanged;
    m_progress.skippedMissingFiles = result.skippedMissing;
    m_progress.skippedFiles = result.skippedChanged + result.skippedMissing;
    m_progress.itemCount = qint32(result.items.size());
    m_progress.totalFiles = m_request.fileCount();
    m_progress.totalBytes = result.totalBytes;
    if (m_manifestDownload) {
        m_progress.direction = TransferDirection::Send;
        m_request.sourceDeviceId = LanSettings::deviceId();
        m_request.targetDeviceId = m_remoteDevice.deviceId;
        m_busyShareId = m_manifestShareId;
        LanShareRegistry::instance()->beginTransfer(m_busyShareId);
        m_busyShareMarked = true;
        sendTransferOffer();
        return;
    }
    markManifestPreparing(TransferSessionStatus::WaitingAccept, QStringLiteral("state=WaitingOffer"));
}

// ---- offer and answer -----------------------------------------------------

void LanSession::sendTransferOffer()
{
    if (!m_connection || !m_connection->isOpen())
        return;
    const bool itemsIncluded = !m_manifestMode && m_request.items.size() <= 800;
    QJsonObject body = m_request.toJson(itemsIncluded);
    QJsonArray preview;
    for (int i = 0; i < m_request.items.size() && i < 50; ++i)
        preview.append(m_request.items.at(i).relativePath);
    body.insert(QStringLiteral("preview"), preview);
    body.insert(QStringLiteral("sourceDeviceName"), LanSettings::deviceName());
    body.insert(QStringLiteral("manifest"), m_manifestMode);
    m_connection->setWatchdogMode(LanProtocol::WatchdogMode::RecvRequired);
    const QString peer = m_remoteDevice.deviceName.isEmpty() ? m_remoteDevice.deviceId : m_remoteDevice.deviceName;
    m_progress.status = TransferSessionStatus::WaitingAccept;
    m_progress.phase = m_manifestMode ? PlanningPhase(4) : PlanningPhase::None;
    m_progress.message = m_manifestMode ? tr("%1と転送内容を確認中").arg(peer)
                                        : tr("送信中 · %1").arg(m_remoteDevice.deviceName);
    emitProgress();
    emit securityEvent(QStringLiteral("Transfer offered"), m_remoteDevice.deviceName);
    logSessionEvent(QStringLiteral("transfer offer sent itemsIncluded=%1 count=%2")
                        .arg(itemsIncluded ? 1 : 0)
                        .arg(m_request.items.size()));
    m_connection->sendJson(LanProtocol::TransferOffer, body);
}

void LanSession::handleTransferOffer(const QJsonObject &body)
{
    if (!pushPeerAuthenticated(LanProtocol::TransferOffer))
        return;
    if (m_downloadRequested) {
        acceptDownloadOffer(body);
        return;
    }
    const QList<TransferItem> before = m_request.items;
    m_request = TransferRequest::fromJson(body);
    const bool itemsIncluded = body.contains(QStringLiteral("itemsIncluded"))
                                   ? body.value(QStringLiteral("itemsIncluded")).toBool()
                                   : body.contains(QStringLiteral("items"));
    // After a validated manifest only the validated items count: an offer
    // cannot add what the check never saw.
    if (m_manifestValidated)
        m_request.items = m_manifestItems;
    else if (!itemsIncluded)
        m_request.items = !m_manifestItems.isEmpty() ? m_manifestItems : before;
    if (m_request.requestId.isNull())
        m_request.requestId = QUuid::createUuid();
    m_progress.requestId = lanSessionPushUuidText(m_request.requestId);
    m_progress.direction = TransferDirection::Receive;
    m_progress.peerDeviceId = m_remoteDevice.deviceId;
    m_progress.peerName = m_remoteDevice.deviceName;
    m_progress.itemCount = body.contains(QStringLiteral("itemCount")) ? body.value(QStringLiteral("itemCount")).toInt()
                                                                       : qint32(m_request.items.size());
    m_progress.totalFiles = body.contains(QStringLiteral("fileCount")) ? body.value(QStringLiteral("fileCount")).toInt()
                                                                        : m_request.fileCount();
    m_progress.totalBytes = LanWireNumber::toInt64(body.value(QStringLiteral("totalBytes")), 0);
    m_progress.status = TransferSessionStatus::WaitingAccept;
    m_progress.message = tr("受信中 · %1").arg(m_remoteDevice.deviceName);
    m_sortDistribution = m_request.extra.value(QStringLiteral("sortDistribution")).toBool(false);
    m_activityRequestId = m_request.extra.value(QStringLiteral("activityRequestId")).toString();
    emitProgress();
    logSessionEvent(QStringLiteral("transfer offer received"));
    emit securityEvent(QStringLiteral("Transfer offered"), m_remoteDevice.deviceName);

    const QString shareId = body.value(QStringLiteral("shareId")).toString();
    if (shareId.isEmpty()) {
        LanIncomingOffer offer;
        offer.connectionId = connectionId();
        offer.requestId = m_progress.requestId;
        offer.peerDeviceId = m_remoteDevice.deviceId;
        offer.peerDeviceName = m_remoteDevice.deviceName;
        offer.peerAppVersion = m_remoteDevice.appVersion;
        offer.peerProtocolVersion = m_remoteDevice.protocolVersion;
        offer.peerPlatform = m_remoteDevice.platform;
        offer.peerPort = m_remoteDevice.listenPort;
        offer.itemCount = m_progress.itemCount;
        offer.fileCount = m_progress.totalFiles;
        offer.totalBytes = m_progress.totalBytes;
        for (const QJsonValue &name : body.value(QStringLiteral("preview")).toArray())
            offer.names << name.toString();
        if (offer.names.isEmpty()) {
            for (int i = 0; i < m_request.items.size() && i < 50; ++i)
                offer.names << m_request.items.at(i).relativePath;
        }
        m_offerPending = true;
        emit incomingOffer(offer);
        return;
    }
    LanShareRegistry *registry = LanShareRegistry::instance();
    const LanShare share = registry->share(shareId);
    QString code;
    if (share.id.isEmpty())
        code = QStringLiteral("share_not_found");
    else if (share.permissions != LanSharePermission::ReadWrite)
        code = QStringLiteral("not_writable");
    if (!code.isEmpty()) {
        const QString text = LanProtocol::userErrorMessage(code);
        sendError(code, text);
        QJsonObject reject;
        reject.insert(QStringLiteral("requestId"), m_progress.requestId);
        if (m_connection)
            m_connection->sendJson(LanProtocol::TransferReject, reject);
        complete(false, false, text);
        return;
    }
    const QString resolved =
        registry->resolvePath(share.id, body.value(QStringLiteral("destinationRelativePath")).toString());
    if (resolved.isEmpty()) {
        const QString text = LanProtocol::userErrorMessage(QStringLiteral("path_unsafe"));
        sendError(QStringLiteral("path_unsafe"), text);
        complete(false, false, text);
        return;
    }
    if (!m_busyShareMarked) {
        m_busyShareId = share.id;
        registry->beginTransfer(m_busyShareId);
        m_busyShareMarked = true;
    }
    m_offerPending = true;
    respondToOffer(true, resolved, lanSessionPushDuplicateFor(m_request), LanSettings::verifyHash());
}

void LanSession::respondToOffer(bool accepted, const QString &destinationDir, TransferDuplicatePolicy policy,
                                bool verifyHash)
{
    if (!m_connection || !m_connection->isOpen() || m_sessionFinished || !m_offerPending)
        return;
    m_offerPending = false;
    const QString peer = m_remoteDevice.deviceName;
    if (!accepted) {
        emit securityEvent(QStringLiteral("Transfer rejected"), peer);
        QJsonObject reject;
        reject.insert(QStringLiteral("requestId"), m_progress.requestId);
        m_connection->sendJson(LanProtocol::TransferReject, reject);
        complete(false, false, tr("受信を拒否しました。"));
        return;
    }
    m_duplicatePolicy = policy;
    m_verifyHashRequested = verifyHash;
    const QString problem = LanPushReceiver::checkReceiveFolder(destinationDir, m_progress.totalBytes, &m_receiveRoot);
    if (!problem.isEmpty()) {
        complete(false, false, problem);
        return;
    }
    emit securityEvent(QStringLiteral("Transfer accepted"), peer);
    logSessionEvent(QStringLiteral("transfer accepted / starting"));
    QJsonObject accept;
    accept.insert(QStringLiteral("requestId"), m_progress.requestId);
    accept.insert(QStringLiteral("duplicatePolicy"), transferDuplicatePolicyId(policy));
    m_connection->sendJson(LanProtocol::TransferAccept, accept);
    m_progress.status = TransferSessionStatus::Transferring;
    m_progress.phase = PlanningPhase(5);
    m_progress.message = tr("受信中 · %1").arg(peer);
    emitProgress();
    if (isSortDistributionTransfer())
        emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Progress, m_busyShareId, QString(),
                           m_progress.itemCount, m_progress.totalBytes, sortActivityRequestId(), QString(),
                           tr("%1から振り分け転送を受信中").arg(peer), 0);
    else
        emitRemoteActivity(LanActivityType::Receive, LanActivityPhase::Started, m_busyShareId, QString(),
                           m_progress.itemCount, m_progress.totalBytes, m_progress.requestId, QString(), QString(), 0);

    if (m_ownExecutionId.isEmpty())
        m_ownExecutionId = lanSessionPushUuidText(QUuid::createUuid());
    LanPushReceiver::Config config;
    config.requestId = m_progress.requestId;
    config.receiveRoot = m_receiveRoot;
    config.executionId = LanPushReceiver::usableExecutionId(m_executionId, m_ownExecutionId);
    config.policy = policy;
    config.verifyHash = verifyHash;
    config.validatedItems = m_request.items;
    if (m_downloadRequested) {
        // The host chose the items: each is taken only where this request asked.
        config.validatedItems.clear();
        config.acceptPath = LanSession::downloadPathMatcher(m_request);
        config.announcedItemCount = m_progress.itemCount;
    }
    m_pushReceiver = new LanPushReceiver(m_connection, config, this);
    connect(m_pushReceiver, &LanPushReceiver::conflictAskNeeded, this, &LanSession::conflictAskNeeded);
    connect(m_pushReceiver, &LanPushReceiver::logLine, this, &LanSession::logLine);
    connect(m_pushReceiver, &LanPushReceiver::progressUpdated, this, &LanSession::adoptRoleProgress);
    connect(m_pushReceiver, &LanPushReceiver::finished, this, &LanSession::onPushRoleFinished);
}

void LanSession::provideConflictDecision(const QString &decision, const QString &newName)
{
    if (m_pushReceiver && !m_sessionFinished)
        m_pushReceiver->provideConflictDecision(decision, newName);
}

void LanSession::handleTransferAccept(const QJsonObject &body)
{
    Q_UNUSED(body);
    if (m_pushSender || m_sessionFinished)
        return;
    const QString peer = m_remoteDevice.deviceName.isEmpty() ? m_remoteDevice.deviceId : m_remoteDevice.deviceName;
    m_progress.status = TransferSessionStatus::Transferring;
    m_progress.phase = PlanningPhase(5);
    m_progress.message = tr("送信中 · %1").arg(m_remoteDevice.deviceName);
    logSessionEvent(QStringLiteral("transfer started"));
    emitProgress();
    if (isSortDistributionTransfer())
        emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Progress, m_busyShareId, QString(),
                           m_progress.itemCount, m_progress.totalBytes, sortActivityRequestId(), QString(),
                           tr("%1へファイル送信中").arg(peer), 0);
    LanPushSender::Config config;
    config.requestId = m_progress.requestId;
    config.executionId = m_executionId;
    config.items = m_request.items;
    config.chunkBytes = LanSettings::chunkBytes();
    config.hash = m_verifyHashRequested || LanSettings::verifyHash();
    m_pushSender = new LanPushSender(m_connection, config, this);
    connect(m_pushSender, &LanPushSender::logLine, this, &LanSession::logLine);
    connect(m_pushSender, &LanPushSender::progressUpdated, this, &LanSession::adoptRoleProgress);
    connect(m_pushSender, &LanPushSender::finished, this, &LanSession::onPushRoleFinished);
    m_currentItemIndex = 0;
    m_pushSender->start();
}

void LanSession::handleTransferReject(const QJsonObject &body)
{
    Q_UNUSED(body);
    complete(false, false, tr("相手が受信を拒否しました。"));
}

void LanSession::handleTransferOutcomeQuery(const QJsonObject &body)
{
    if (!m_authenticated) {
        // Answered with not_paired, without ending the session.
        sendError(QStringLiteral("not_paired"), LanProtocol::userErrorMessage(QStringLiteral("not_paired")));
        return;
    }
    const QString executionId = body.value(QStringLiteral("executionId")).toString();
    const LanTransferOutcomeRecord record =
        LanTransferOutcomeStore::lookup(body.value(QStringLiteral("requestId")).toString(), executionId);
    QJsonObject reply;
    reply.insert(QStringLiteral("requestId"), body.value(QStringLiteral("requestId")).toString());
    reply.insert(QStringLiteral("executionId"), executionId.isEmpty() ? record.executionId : executionId);
    reply.insert(QStringLiteral("found"), record.found);
    const QString status = LanTransferOutcomeStore::statusId(record.found ? record.status
                                                                          : LanTransferOutcomeStatus::Unknown);
    reply.insert(QStringLiteral("status"), status);
    reply.insert(QStringLiteral("filesTransferred"), record.found ? record.filesTransferred : 0);
    reply.insert(QStringLiteral("filesSkipped"), record.found ? record.filesSkipped : 0);
    if (m_connection && m_connection->isOpen())
        m_connection->sendJson(LanProtocol::TransferOutcomeReply, reply);
    logSessionEvent(QStringLiteral("TransferOutcomeReply sent found=%1 status=%2").arg(record.found ? 1 : 0).arg(status));
}

// ---- the data phase's reports ---------------------------------------------

void LanSession::adoptRoleProgress(const TransferProgressState &role)
{
    if (m_sessionFinished)
        return;
    m_progress.currentFileName = role.currentFileName;
    m_progress.currentFilePath = role.currentFilePath;
    m_progress.currentFileTotalBytes = role.currentFileTotalBytes;
    m_progress.completedFiles = role.completedFiles;
    m_progress.skippedFiles = qMax(m_progress.skippedFiles, role.skippedFiles);
    m_progress.skippedChangedFiles = qMax(m_progress.skippedChangedFiles, role.skippedChangedFiles);
    m_progress.skippedMissingFiles = qMax(m_progress.skippedMissingFiles, role.skippedMissingFiles);
    m_progress.skippedConflictFiles = role.skippedConflictFiles;
    m_progress.autoRenameFiles = role.autoRenameFiles;
    m_progress.overwrittenFiles = role.overwrittenFiles;
    m_progress.skippedBytes = role.skippedBytes;
    m_progress.skippedNames = role.skippedNames;
    if (m_pushReceiver) {
        m_progress.completedBytes = role.completedBytes;
        m_progress.currentFileBytes = role.currentFileBytes;
    }
    if (!role.message.isEmpty() && role.status != TransferSessionStatus::Success
        && role.status != TransferSessionStatus::Failed && role.status != TransferSessionStatus::Cancelled)
        m_progress.message = role.message;
    if (m_pushSender && role.status == TransferSessionStatus::WaitingCompleteAck && !m_awaitingCompleteAck) {
        // TransferComplete went out: from here a lost link is an unknown outcome.
        m_awaitingCompleteAck = true;
        m_awaitingCompleteAckAfterData = true;
        m_progress.status = TransferSessionStatus::WaitingCompleteAck;
        m_progress.message = role.message;
        if (m_connection)
            m_connection->setWatchdogMode(LanProtocol::WatchdogMode::RecvOrSendProgress);
        recordOutcome(LanTransferOutcomeStatus::CompleteSent);
    }
    if (m_pushSender)
        m_currentItemIndex = role.completedFiles + role.skippedFiles;
    emitProgress();
}

void LanSession::onPushRoleFinished(bool success, bool cancelled, const QString &message)
{
    if (m_sessionFinished)
        return;
    if (m_pushSender)
        m_fileOutcomes = m_pushSender->fileOutcomes();
    else if (m_pushReceiver)
        m_fileOutcomes = m_pushReceiver->fileOutcomes();
    const bool acknowledged = m_pushSender && m_awaitingCompleteAck && !m_pushSender->isWaitingAck();
    if (acknowledged) {
        m_awaitingCompleteAck = false;
        m_awaitingCompleteAckAfterData = false;
        logSessionEvent(QStringLiteral("TransferCompleteAck received success=%1").arg(success ? 1 : 0));
        recordOutcome(success ? LanTransferOutcomeStatus::Success : LanTransferOutcomeStatus::Failed);
    } else if (m_pushReceiver && success) {
        recordOutcome(LanTransferOutcomeStatus::Success);
    }
    complete(success, cancelled, message);
}
