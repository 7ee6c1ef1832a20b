#include "lan/session/LanSession.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/LanWireNumber.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
bool lanSessionIsTransferDirection(TransferDirection direction)
{
    return direction == TransferDirection::Send || direction == TransferDirection::Receive
        || direction == TransferDirection::RemoteOperation;
}
} // namespace

LanSession::LanSession(LanConnection *connection, LanSessionKind kind, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_kind(kind)
    , m_cancelRequested(std::make_shared<std::atomic<bool>>(false))
{
    m_progress.windowRole = kind == LanSessionKind::Incoming ? 2 : 1;
    const qint64 now = LanClock::nowMs();
    m_progressStartMs = now;
    m_lastProgressMs = now;
    m_speedSampleMs = now;

    m_pairingTimer = new QTimer(this);
    m_pairingTimer->setSingleShot(true);

    if (m_connection) {
        connect(m_connection, &LanConnection::jsonReceived, this, &LanSession::onJson);
        connect(m_connection, &LanConnection::directoryListReceived, this, &LanSession::onDirectoryListText);
        m_connection->setReadsDirectoryListsDirectly(true);
        connect(m_connection, &LanConnection::binaryReceived, this, &LanSession::onBinary);
        connect(m_connection, &LanConnection::disconnected, this, &LanSession::onDisconnected);
        connect(m_connection, &LanConnection::writeReady, this, &LanSession::onWriteReady);
        connect(m_connection, &LanConnection::payloadBytesSent, this, &LanSession::onPayloadBytesSent);
        connect(m_connection, &LanConnection::protocolError, this, &LanSession::onProtocolError);
    }
}

LanSession::~LanSession()
{
    raiseCancel();
    ++m_ioGeneration;
    logSessionEvent(QStringLiteral("session destroyed discard pending requestId=%1 items=0").arg(m_progress.requestId));
    discardSessionOwnedTransferState();
    // A session destroyed before it ended must not leave its share marked busy.
    releaseBusyShare();
    m_pairingTimer->stop();
    if (!m_pairingCommitted && m_trustStoredLocally && !m_awaitingCommitOk && !m_remoteDevice.deviceId.isEmpty())
        forgetUncommittedTrust();
    LanCrypto::wipe(&m_sharedSecret);
    releasePairingSession();
    // A connection that is still a child goes with the session; it must not
    // call back into a half-destroyed session.
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
}

QString LanSession::connectionId() const
{
    return m_connection ? m_connection->id() : QString();
}

LanConnection *LanSession::connection() const
{
    return m_connection.data();
}

bool LanSession::isBusy() const
{
    if (m_sessionFinished)
        return false;
    return m_progress.status != TransferSessionStatus::Success && m_progress.status != TransferSessionStatus::Failed
        && m_progress.status != TransferSessionStatus::Cancelled;
}

bool LanSession::isBrowseSession() const
{
    return m_kind == LanSessionKind::OutgoingBrowse || m_browseArmed;
}

bool LanSession::isUsableForBrowse(const QString &deviceId) const
{
    if (m_sessionFinished || m_linkPhase != LanLinkPhase::Ready || !m_authenticated || !m_browseReady
        || m_kind != LanSessionKind::OutgoingBrowse)
        return false;
    if (!deviceId.isEmpty() && !m_remoteDevice.deviceId.isEmpty() && deviceId != m_remoteDevice.deviceId)
        return false;
    return m_connection && !m_connection->isClosing() && m_connection->isOpen();
}

bool LanSession::isBrowseConnectInProgress(const QString &deviceId) const
{
    if (m_sessionFinished || !m_connection || m_connection->isClosing() || m_kind != LanSessionKind::OutgoingBrowse)
        return false;
    if (m_linkPhase != LanLinkPhase::Connecting && m_linkPhase != LanLinkPhase::Authenticating)
        return false;
    if (!deviceId.isEmpty() && !m_remoteDevice.deviceId.isEmpty() && deviceId != m_remoteDevice.deviceId)
        return false;
    return m_connection->isSocketConnected() || m_connection->isOpen();
}

void LanSession::armOutgoingBrowseConnect()
{
    m_browseArmed = true;
    m_linkPhase = LanLinkPhase::Connecting;
    m_authenticated = false;
    m_browseReady = false;
}

void LanSession::primeRequestId(const QString &requestId)
{
    if (m_progress.requestId.isEmpty())
        m_progress.requestId = requestId;
}

void LanSession::setExpectedRemoteId(const QString &deviceId)
{
    // Kept apart from the announced id: the HelloAck must name this device.
    if (!deviceId.isEmpty())
        m_expectedRemoteId = deviceId;
    if (m_remoteDevice.deviceId.isEmpty() && !deviceId.isEmpty())
        m_remoteDevice.deviceId = deviceId;
}

void LanSession::dropLiveLinkState(LanLinkPhase phase)
{
    m_linkPhase = phase;
    m_authenticated = false;
    m_browseReady = false;
}

void LanSession::applyAuthenticatedWatchdog()
{
    if (m_connection)
        m_connection->setWatchdogMode(LanProtocol::RecvOrSendProgress);
}

bool LanSession::shouldDeferDestruction() const
{
    return m_connection && m_connection->isClosing() && m_connection->closeMode() != LanProtocol::Abort
        && m_connection->isSocketConnected();
}

bool LanSession::isUnprovenStranger() const
{
    if (m_kind != LanSessionKind::Incoming || m_shownTrust)
        return false;
    if (!m_authenticated && m_pairingState == LanPairingState::Idle
        && !(m_connection && m_connection->hasSessionKeys()))
        return true;
    m_shownTrust = true;
    if (m_connection)
        m_connection->setQuietUntilKeyed(false);
    return false;
}

void LanSession::raiseCancel()
{
    m_cancelRequested->exchange(true);
}

void LanSession::cancel()
{
    raiseCancel();
    // A finished session keeps its final status; there is nothing to cancel.
    if (m_sessionFinished)
        return;
    if (isBrowseSession()) {
        if (m_progress.direction == TransferDirection::RemoteOperation) {
            m_progress.status = TransferSessionStatus::Cancelling;
            emitProgress();
            emit remoteOpProgress(m_progress);
        }
        if (m_connection && m_connection->isOpen()) {
            QJsonObject body;
            body.insert(QStringLiteral("requestId"),
                        m_pendingFsOpRequestId.isEmpty() ? m_progress.requestId : m_pendingFsOpRequestId);
            m_connection->sendJson(LanProtocol::Cancel, body);
        }
        return;
    }
    m_progress.status = TransferSessionStatus::Cancelling;
    emitProgress();
    if (m_connection && m_connection->isOpen()) {
        QJsonObject body;
        body.insert(QStringLiteral("requestId"), m_progress.requestId);
        m_connection->sendJson(LanProtocol::Cancel, body);
    }
    complete(false, true, tr("転送をキャンセルしました。"));
}

void LanSession::fail(const QString &message)
{
    complete(false, false, message.isEmpty() ? tr("接続に失敗しました。") : message);
}

void LanSession::complete(bool success, bool cancelled, const QString &message)
{
    if (m_sessionFinished)
        return;
    LanLinkPhase phase = LanLinkPhase::Failed;
    if (success) {
        m_pairingTimer->stop();
        releasePairingSession();
        phase = LanLinkPhase::Closed;
    } else {
        abortUncommittedPairing();
    }
    ++m_ioGeneration;
    m_linkPhase = phase;
    m_sessionFinished = true;
    m_disconnectHandled = true;
    m_authenticated = false;
    m_browseReady = false;
    raiseCancel();

    if (!m_busyShareId.isEmpty()) {
        const LanActivityPhase activityPhase = cancelled ? LanActivityPhase::Cancelled
            : success                                    ? LanActivityPhase::Completed
                                                         : LanActivityPhase::Failed;
        const QString error = success ? QString() : message;
        if (isSortDistributionTransfer()) {
            QString detail;
            if (cancelled)
                detail = tr("振り分けがキャンセルされました");
            else if (!success)
                detail = tr("振り分け処理に失敗しました");
            else if (m_progress.skippedFiles > 0)
                detail = tr("振り分けが完了しました（%1ファイルをスキップしました / 理由: 転送準備後に変更）")
                             .arg(m_progress.skippedFiles);
            else
                detail = tr("振り分けが完了しました");
            emitRemoteActivity(LanActivityType::SortDistribution, activityPhase, m_busyShareId, QString(),
                               m_progress.itemCount, m_progress.completedBytes, sortActivityRequestId(), error,
                               detail, 0);
        } else if (m_progress.direction == TransferDirection::Receive
                   || m_progress.direction == TransferDirection::Send) {
            emitRemoteActivity(m_progress.direction == TransferDirection::Receive ? LanActivityType::Receive
                                                                                   : LanActivityType::Download,
                               activityPhase, m_busyShareId, QString(), m_progress.itemCount,
                               m_progress.completedBytes, m_progress.requestId, error, QString(), 0);
        }
        releaseBusyShare();
    }
    m_sortDistribution = false;
    m_activityRequestId.clear();
    m_lastSortActivityMs = 0;

    if (cancelled)
        m_progress.status = TransferSessionStatus::Cancelled;
    else if (success)
        m_progress.status = TransferSessionStatus::Success;
    else if (m_progress.outcomeUnknown)
        m_progress.status = TransferSessionStatus::OutcomeUnknown;
    else
        m_progress.status = TransferSessionStatus::Failed;
    m_progress.errorMessage = success ? QString() : message;
    m_progress.message = message;
    if (lanSessionIsTransferDirection(m_progress.direction))
        emitProgress();

    if (m_connection) {
        const bool abort = cancelled || !success || m_progress.outcomeUnknown;
        m_connection->close(message, abort ? LanProtocol::Abort : LanProtocol::Graceful,
                            QStringLiteral("LanSession::complete"));
    }
    emit finished(success, cancelled, message);
    discardSessionOwnedTransferState();
}

void LanSession::finishUnknownOutcome(const QString &message)
{
    m_progress.outcomeUnknown = true;
    m_progress.status = TransferSessionStatus::OutcomeUnknown;
    recordOutcome(LanTransferOutcomeStatus::Unknown);
    complete(false, false, message);
}

void LanSession::closeQuietly()
{
    m_closingQuietly = true;
    abortUncommittedPairing();
    if (m_sessionFinished)
        return;
    if (isBrowseSession()) {
        // A request still awaiting its answer on this link gets one: the
        // close is ours, but its caller waits for its request id.
        failPendingFsOp(QStringLiteral("disconnected"), QString());
        failPendingEnumerate(QStringLiteral("disconnected"), LanProtocol::userErrorMessage(QStringLiteral("disconnected")));
    }
    m_linkPhase = LanLinkPhase::Closed;
    m_sessionFinished = true;
    m_disconnectHandled = true;
    m_authenticated = false;
    m_browseReady = false;
    releaseBusyShare();
    if (m_connection)
        m_connection->close(QString(), LanProtocol::Graceful, QStringLiteral("LanSession::closeQuietly"));
    emit finished(true, true, QString());
    discardSessionOwnedTransferState();
}

void LanSession::sendError(const QString &code, const QString &message)
{
    if (!m_connection)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("message"), message);
    body.insert(QStringLiteral("requestId"), m_progress.requestId);
    body.insert(QStringLiteral("file"), m_progress.currentFileName);
    body.insert(QStringLiteral("bytesTransferred"), m_progress.completedBytes);
    body.insert(QStringLiteral("totalBytes"), m_progress.totalBytes);
    m_connection->sendJson(LanProtocol::Error, body);
}

bool LanSession::kindAccepts(LanSessionKind kind, LanProtocol::MessageType type)
{
    const bool incoming = kind == LanSessionKind::Incoming;
    switch (type) {
    // Sent by the client only: they reach the host.
    case LanProtocol::Hello:
    case LanProtocol::PairRequest:
    case LanProtocol::AuthRequest:
    case LanProtocol::PairConfirm:
    case LanProtocol::PairCommitAck:
    case LanProtocol::ListSharesRequest:
    case LanProtocol::ListDirectoryRequest:
    case LanProtocol::DownloadRequest:
    case LanProtocol::DeleteRequest:
    case LanProtocol::CreateDirectoryRequest:
    case LanProtocol::CreateFileRequest:
    case LanProtocol::RenameRequest:
    case LanProtocol::CopyRequest:
    case LanProtocol::MoveRequest:
    case LanProtocol::SortDistributionRequest:
    case LanProtocol::BatchRenameRequest:
    case LanProtocol::EnumerateFilesRequest:
    case LanProtocol::TransferManifestBegin:
    case LanProtocol::TransferManifestChunk:
    case LanProtocol::TransferManifestEnd:
    case LanProtocol::TransferOutcomeQuery:
        return incoming;
    // Sent by the host only: they reach a client.
    case LanProtocol::HelloAck:
    case LanProtocol::PairResponse:
    case LanProtocol::AuthOk:
    case LanProtocol::PairCommitOk:
    case LanProtocol::TransferManifestReady:
    case LanProtocol::TransferOutcomeReply:
        return !incoming;
    // Listing and operation answers only reach a browse client.
    case LanProtocol::ListSharesResponse:
    case LanProtocol::ListDirectoryResponse:
    case LanProtocol::DeleteResponse:
    case LanProtocol::CreateDirectoryResponse:
    case LanProtocol::CreateFileResponse:
    case LanProtocol::RenameResponse:
    case LanProtocol::CopyResponse:
    case LanProtocol::MoveResponse:
    case LanProtocol::SortDistributionProgress:
    case LanProtocol::SortDistributionResponse:
    case LanProtocol::BatchRenameResponse:
    case LanProtocol::EnumerateFilesChunk:
    case LanProtocol::EnumerateFilesResponse:
        return kind == LanSessionKind::OutgoingBrowse;
    // Sent by the sender of a transfer: they reach the receiving side.
    case LanProtocol::TransferOffer:
    case LanProtocol::FileBegin:
    case LanProtocol::FileChunk:
    case LanProtocol::FileEnd:
    case LanProtocol::DirectoryEntry:
    case LanProtocol::TransferComplete:
        return incoming || kind == LanSessionKind::OutgoingDownload;
    // Sent by the receiver of a transfer: they reach the sending side.
    case LanProtocol::TransferAccept:
    case LanProtocol::TransferReject:
    case LanProtocol::FileReady:
    case LanProtocol::TransferCompleteAck:
        return incoming || kind == LanSessionKind::OutgoingTransfer;
    case LanProtocol::FileSkip:
        return incoming || kind == LanSessionKind::OutgoingTransfer || kind == LanSessionKind::OutgoingDownload;
    default:
        // Either end (AuthResponse, Cancel, Error), or a type that the
        // dispatch drops anyway.
        return true;
    }
}

void LanSession::onJson(LanProtocol::MessageType type, const QJsonObject &payload)
{
    m_lastMessageType = type;
    if (m_sessionFinished && type != LanProtocol::TransferCompleteAck)
        return;
    if (!kindAccepts(m_kind, type)) {
        logLan(QStringLiteral("Message dropped"),
               QStringLiteral("type=%1 kind=%2").arg(LanProtocol::messageTypeName(type), kindName(m_kind)));
        return;
    }
    if (dispatchTrustMessage(type, payload))
        return;
    switch (type) {
    case LanProtocol::Cancel:
        handleCancel(payload);
        return;
    case LanProtocol::Error:
        handleError(payload);
        return;
    case LanProtocol::FileChunk:
    case LanProtocol::Heartbeat:
    case LanProtocol::ResumeRequest:
    case LanProtocol::ResumeAccept:
    case LanProtocol::RemotePostAction:
    case LanProtocol::TransferOutcomeReply:
        return;
    default:
        break;
    }
    if (routeShareMessage(type, payload) || routePushJson(type, payload))
        return;
    const unsigned value = static_cast<quint16>(type);
    if (value == 0 || value > LanProtocol::TransferOutcomeQuery)
        return;
    dropUnhandled(type);
}

void LanSession::onBinary(LanProtocol::MessageType type, const QByteArray &payload)
{
    if (m_sessionFinished)
        return;
    if (type != LanProtocol::FileChunk)
        return;
    if (!kindAccepts(m_kind, type)) {
        logLan(QStringLiteral("Message dropped"),
               QStringLiteral("type=%1 kind=%2").arg(LanProtocol::messageTypeName(type), kindName(m_kind)));
        return;
    }
    if (routePushBinary(payload))
        return;
    dropUnhandled(type);
}

void LanSession::dropUnhandled(LanProtocol::MessageType type)
{
    // The phase handler of this message is not part of this build yet.
    logLan(QStringLiteral("Message not handled"),
           QStringLiteral("type=%1 kind=%2").arg(LanProtocol::messageTypeName(type), kindName(m_kind)));
}

void LanSession::onWriteReady()
{
    // Paced senders (manifest, enumeration, file data) resume here; a
    // waiting enumeration goes first.
    if (m_enumerateAwaitingWrite) {
        sendNextEnumerateChunk();
        return;
    }
    resumePushWrite();
}

void LanSession::onPayloadBytesSent(qint64 bytes)
{
    m_progress.completedBytes += bytes;
    m_progress.currentFileBytes += bytes;
    m_lastProgressMs = LanClock::nowMs();
    emitProgress();
}

void LanSession::onProtocolError(const QString &message)
{
    complete(false, false, message);
}

void LanSession::handleCancel(const QJsonObject &payload)
{
    Q_UNUSED(payload);
    raiseCancel();
    if (isBrowseSession())
        return;
    complete(false, true, tr("相手が転送をキャンセルしました。"));
}

void LanSession::handleError(const QJsonObject &payload)
{
    const QString code = jsonString(payload, QStringLiteral("code"));
    const QString message = jsonString(payload, QStringLiteral("message"));
    const QString text = userFacingError(code, message);
    if (code == QLatin1String("not_paired")) {
        emitTrustMismatch(QStringLiteral("not_paired"));
        complete(false, false, text);
        return;
    }
    if (code == QLatin1String("auth_failed") || code == QLatin1String("secret_mismatch")) {
        emitTrustMismatch(QStringLiteral("secret_mismatch"));
        if (m_trustStoredLocally || m_awaitingCommitOk)
            forgetUncommittedTrust();
        complete(false, false, text);
        return;
    }
    if (code == QLatin1String("pair_busy") || code == QLatin1String("pair_timeout")) {
        emitPairingFinished(false, text, LanPeerInfo());
        complete(false, false, text);
        return;
    }
    if (m_trustStoredLocally || m_awaitingCommitOk) {
        forgetUncommittedTrust();
        emitPairingFinished(false, text.isEmpty() ? LanProtocol::userErrorMessage(QStringLiteral("pair_failed")) : text,
                            LanPeerInfo());
    } else if (isPairingInProgress()) {
        emitPairingFinished(false, text, LanPeerInfo());
    }
    complete(false, false, text);
}

QString LanSession::userFacingError(const QString &code, const QString &message) const
{
    if (code == QLatin1String("protocol_mismatch"))
        return tr("このPelmoraとは通信方式が互換ではありません。");
    if (code == QLatin1String("not_paired") || code == QLatin1String("auth_failed")
        || code == QLatin1String("secret_mismatch") || code == QLatin1String("pair_timeout")
        || code == QLatin1String("pair_busy") || code == QLatin1String("pair_failed")
        || code == QLatin1String("peer_mismatch"))
        return LanProtocol::userErrorMessage(code);
    if (!message.isEmpty() && message != code && !message.contains(QLatin1Char('_')))
        return message;
    if (!code.isEmpty()) {
        const QString mapped = LanProtocol::userErrorMessage(code);
        if (mapped != LanProtocol::userErrorMessage(QString()))
            return mapped;
    }
    if (code.contains(QLatin1Char('_')))
        return tr("接続エラーが発生しました。");
    return message.isEmpty() ? tr("接続エラーが発生しました。") : message;
}

void LanSession::onDisconnected(const QString &reason)
{
    if (m_disconnectSeen || m_disconnectHandled) {
        if (!m_disconnectSeen) {
            m_disconnectSeen = true;
            logLan(QStringLiteral("Socket disconnected"), QString());
        }
        return;
    }
    m_disconnectSeen = true;
    logLan(QStringLiteral("Socket disconnected"), QString());
    m_linkPhase = LanLinkPhase::None;
    m_authenticated = false;
    m_browseReady = false;

    m_disconnectHandled = true;
    raiseCancel();
    logSessionEvent(
        QStringLiteral("disconnected reason=%1").arg(reason.isEmpty() ? QStringLiteral("(empty)") : reason));
    if (handlePairingDisconnect())
        return;

    if (m_awaitingCompleteAck || m_awaitingCompleteAckAfterData) {
        logSessionEvent(QStringLiteral("disconnect while waiting complete ack -> outcome unknown"));
        m_progress.outcomeUnknown = true;
        m_progress.status = TransferSessionStatus::OutcomeUnknown;
        recordOutcome(LanTransferOutcomeStatus::Unknown);
        complete(false, false,
                 tr("転送結果を確認できませんでした。ファイル送信は終了していますが、相手PCの完了確認が届いていません。"));
        return;
    }

    QString text = lanDisconnectUserMessage(m_kind, m_progress.status, m_progress.direction);
    if (!reason.isEmpty() && reason.contains(QStringLiteral("タイムアウト"))) {
        text = reason;
        logSessionEvent(QStringLiteral("disconnect classified as heartbeat-timeout"));
    }
    if (isBrowseSession()) {
        // The operation and the enumeration still awaited end with the link.
        failPendingFsOp(QStringLiteral("disconnected"), text);
        failPendingEnumerate(QStringLiteral("disconnected"), text);
    }
    if (m_kind == LanSessionKind::OutgoingTransfer || m_kind == LanSessionKind::OutgoingDownload
        || lanSessionIsTransferDirection(m_progress.direction))
        logSessionEvent(QStringLiteral("file-transfer disconnect"));
    else
        logSessionEvent(QStringLiteral("browse/control disconnect (not a file-transfer failure)"));
    complete(false, false, text);
}

QString lanDisconnectUserMessage(LanSessionKind kind, TransferSessionStatus status, TransferDirection direction)
{
    const auto text = [](const char *source) { return QCoreApplication::translate("QObject", source); };
    if (kind != LanSessionKind::OutgoingTransfer && kind != LanSessionKind::OutgoingDownload
        && !lanSessionIsTransferDirection(direction))
        return text(QT_TRANSLATE_NOOP("QObject", "接続が切れました。"));
    switch (status) {
    case TransferSessionStatus::Connecting:
        return text(QT_TRANSLATE_NOOP("QObject", "接続できませんでした。"));
    case TransferSessionStatus::Authenticating:
        return text(QT_TRANSLATE_NOOP("QObject", "認証中に切断されました。"));
    case TransferSessionStatus::Preparing:
    case TransferSessionStatus::WaitingAccept:
    case TransferSessionStatus::SendingManifest:
    case TransferSessionStatus::WaitingManifestReady:
    case TransferSessionStatus::ReceivingManifest:
    case TransferSessionStatus::ValidatingManifest:
        return text(QT_TRANSLATE_NOOP("QObject", "転送要求中に切断されました。"));
    case TransferSessionStatus::Transferring:
    case TransferSessionStatus::Completing:
        return text(QT_TRANSLATE_NOOP("QObject", "転送中に切断されました。"));
    case TransferSessionStatus::WaitingCompleteAck:
        return text(QT_TRANSLATE_NOOP("QObject", "転送結果を確認中に切断されました。"));
    default:
        return text(QT_TRANSLATE_NOOP("QObject", "接続先との通信が切断されました。"));
    }
}

void LanSession::discardSessionOwnedTransferState()
{
    m_ioBusy = false;
    m_request = TransferRequest();
    m_currentItemIndex = 0;
    m_sortDistribution = false;
    m_activityRequestId.clear();
    m_executionId.clear();
    m_lastMessageType = LanProtocol::Hello;
    m_awaitingCompleteAck = false;
    m_awaitingCompleteAckAfterData = false;
    // Requests of the peer not yet served die with the session.
    m_heldRequestPending = false;
    m_heldRequestBody = QJsonObject();
    m_hostFileOperations.clear();
    m_enumerateSendEntries.clear();
    m_enumerateAwaitingWrite = false;
    discardPushState();
}

void LanSession::releaseBusyShare()
{
    // Only the mark this session set itself: a peer-named share id must not
    // clear another transfer's mark.
    if (m_busyShareMarked && !m_busyShareId.isEmpty())
        LanShareRegistry::instance()->endTransfer(m_busyShareId);
    m_busyShareMarked = false;
    m_busyShareId.clear();
}

void LanSession::forgetUncommittedTrust()
{
    // Trust stored by a pairing that did not commit is withdrawn again:
    // the secret first, then the peer record.
    rollbackOutgoingCommit();
    m_trustStoredLocally = false;
    m_awaitingCommitOk = false;
}

qint64 LanSession::jsonInt64(const QJsonObject &object, const QString &key)
{
    return LanWireNumber::toInt64(object.value(key), 0);
}

QString LanSession::jsonString(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

QString LanSession::kindName(LanSessionKind kind)
{
    switch (kind) {
    case LanSessionKind::Incoming:
        return QStringLiteral("Incoming");
    case LanSessionKind::OutgoingPair:
        return QStringLiteral("OutgoingPair");
    case LanSessionKind::OutgoingTransfer:
        return QStringLiteral("OutgoingTransfer");
    case LanSessionKind::OutgoingBrowse:
        return QStringLiteral("OutgoingBrowse");
    case LanSessionKind::OutgoingDownload:
        return QStringLiteral("OutgoingDownload");
    case LanSessionKind::OutgoingProbe:
        return QStringLiteral("OutgoingProbe");
    }
    return QStringLiteral("Unknown");
}

QString LanSession::statusName(TransferSessionStatus status)
{
    static const char *const names[] = {
        "Idle",       "Connecting", "Authenticating",  "Preparing",           "WaitingAccept",     "Transferring",
        "Completing", "Cancelling", "Success",         "Failed",              "Cancelled",         "SendingManifest",
        "WaitingManifestReady",     "ReceivingManifest", "ValidatingManifest", "WaitingCompleteAck", "OutcomeUnknown",
    };
    const int value = int(status);
    if (value < 0 || value >= int(sizeof(names) / sizeof(names[0])))
        return QStringLiteral("Unknown");
    return QLatin1String(names[value]);
}
