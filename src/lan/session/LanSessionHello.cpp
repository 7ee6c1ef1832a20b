#include "lan/session/LanSession.h"

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanDeviceInfo.h"
#include "lan/protocol/LanLogFile.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"

// The greeting of every session and the routing of the trust messages. The
// host answers one Hello per session, before any proof; the client checks
// that the host is the device it meant to reach before it loads a secret.

namespace {
LanSession::RemoteDevice lanHelloRemote(const LanDeviceInfo &info)
{
    LanSession::RemoteDevice device;
    device.deviceId = info.deviceId;
    device.deviceName = info.deviceName;
    device.appVersion = info.appVersion;
    device.protocolVersion = info.protocolVersion;
    device.platform = info.platform;
    device.listenPort = info.listenPort;
    return device;
}
} // namespace

bool LanSession::dispatchTrustMessage(LanProtocol::MessageType type, const QJsonObject &payload)
{
    switch (type) {
    case LanProtocol::Hello:
        handleHello(payload);
        return true;
    case LanProtocol::HelloAck:
        handleHelloAck(payload);
        return true;
    case LanProtocol::AuthRequest:
        handleAuthRequest(payload);
        return true;
    case LanProtocol::AuthResponse:
        handleAuthResponse(payload);
        return true;
    case LanProtocol::AuthOk:
        handleAuthOk(payload);
        return true;
    case LanProtocol::PairRequest:
        handlePairRequest(payload);
        return true;
    case LanProtocol::PairResponse:
        handlePairResponse(payload);
        return true;
    case LanProtocol::PairConfirm:
        handlePairConfirm(payload);
        return true;
    case LanProtocol::PairCommitAck:
        handlePairCommitAck(payload);
        return true;
    case LanProtocol::PairCommitOk:
        handlePairCommitOk(payload);
        return true;
    default:
        return false;
    }
}

void LanSession::startOutgoingProbe()
{
    m_progress.direction = TransferDirection::None;
    m_progress.status = TransferSessionStatus::Connecting;
    m_progress.message = tr("接続確認中...");
    m_browseArmed = false;
    emitProgress();
    sendHello();
}

void LanSession::startOutgoingBrowse()
{
    m_progress.direction = TransferDirection::None;
    m_progress.status = TransferSessionStatus::Connecting;
    m_progress.message = tr("接続しています...");
    m_browseArmed = true;
    m_linkPhase = LanLinkPhase::Connecting;
    m_browseReady = false;
    emitProgress();
    emit browsePhaseChanged(m_remoteDevice.deviceId, QStringLiteral("connecting"));
    logLan(QStringLiteral("Browse connection started"), QString());
    sendHello();
}

void LanSession::startOutgoingPair()
{
    m_progress.direction = TransferDirection::None;
    m_progress.status = TransferSessionStatus::Authenticating;
    m_progress.message = tr("接続しています...");
    emitProgress();
    logLan(QStringLiteral("Pairing started"), QString());
    sendHello();
}

void LanSession::sendHello()
{
    if (!m_connection)
        return;
    logSessionEvent(QStringLiteral("Hello"));
    QJsonObject body = LanDeviceInfo::local().toJson();
    body.insert(QStringLiteral("security"), QStringLiteral("aes-gcm"));
    m_connection->sendJson(LanProtocol::Hello, body);
}

void LanSession::handleHello(const QJsonObject &payload)
{
    // One greeting per session, before any proof or pairing: a second one
    // cannot swap the identity that the proofs and the pairing are bound to.
    if (m_helloSeen || m_authenticated || m_pairingState != LanPairingState::Idle) {
        logLan(QStringLiteral("Hello refused"), QStringLiteral("reason=repeated"));
        sendError(QStringLiteral("invalid_hello"), tr("不正な接続です。"));
        return;
    }
    const LanDeviceInfo info = LanDeviceInfo::fromJson(payload);
    if (info.deviceId.isEmpty() || info.deviceId == LanSettings::deviceId()) {
        logLan(QStringLiteral("Hello refused"), QStringLiteral("reason=identity"));
        sendError(QStringLiteral("invalid_hello"), tr("不正な接続です。"));
        return;
    }
    m_remoteDevice = lanHelloRemote(info);
    if (info.protocolVersion != quint16(LanProtocol::ProtocolVersion)) {
        const QString text = tr("このPelmoraとは通信方式が互換ではありません。");
        sendError(QStringLiteral("protocol_mismatch"), text);
        complete(false, false, text);
        return;
    }
    m_helloSeen = true;
    if (m_connection)
        m_connection->sendJson(LanProtocol::HelloAck, LanDeviceInfo::local().toJson());
}

void LanSession::handleHelloAck(const QJsonObject &payload)
{
    if (m_helloSeen) {
        logLan(QStringLiteral("Message dropped"), QStringLiteral("type=HelloAck reason=repeated"));
        return;
    }
    const LanDeviceInfo info = LanDeviceInfo::fromJson(payload);
    // The host must be the device this session was opened for; a paired PC
    // answering in its place learns nothing of the secret.
    if (!m_expectedRemoteId.isEmpty() && info.deviceId != m_expectedRemoteId) {
        logLan(QStringLiteral("Peer mismatch"), QString());
        emit securityEvent(QStringLiteral("Peer mismatch"), info.deviceName);
        complete(false, false, LanProtocol::userErrorMessage(QStringLiteral("peer_mismatch")));
        return;
    }
    m_remoteDevice = lanHelloRemote(info);
    if (info.protocolVersion != quint16(LanProtocol::ProtocolVersion)) {
        complete(false, false, tr("このPelmoraとは通信方式が互換ではありません。"));
        return;
    }
    if (info.deviceId.isEmpty() || info.deviceId == LanSettings::deviceId()) {
        complete(false, false, tr("不正な接続です。"));
        return;
    }
    m_helloSeen = true;
    m_progress.peerDeviceId = m_remoteDevice.deviceId;
    m_progress.peerName = m_remoteDevice.deviceName;

    QByteArray secret;
    if (LanSecretStore::loadSecret(m_remoteDevice.deviceId, &secret) && !secret.isEmpty()) {
        m_sharedSecret = secret;
        LanCrypto::wipe(&secret);
        m_progress.status = TransferSessionStatus::Authenticating;
        logSessionEvent(QStringLiteral("authenticating"));
        emit browsePhaseChanged(m_remoteDevice.deviceId, QStringLiteral("authenticating"));
        emit logLine(QStringLiteral("%1 authenticating %2")
                         .arg(kindName(m_kind), LanLogFile::escapeControlCharacters(m_remoteDevice.deviceName)));
        beginAuth();
        return;
    }
    LanCrypto::wipe(&secret);
    if (m_kind == LanSessionKind::OutgoingPair) {
        beginPairing();
        return;
    }
    emitTrustMismatch(QStringLiteral("not_paired"));
    complete(false, false, userFacingError(QStringLiteral("not_paired"), QString()));
}
