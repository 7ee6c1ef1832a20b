#include "lan/session/LanSession.h"

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSessionCrypto.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PairingManager.h"
#include "lan/protocol/PeerRegistry.h"

#include <QDateTime>
#include <QTimer>

// Pairing without a secret on the wire. The client commits to its X25519 key
// and nonce, the host answers with its own key and nonce, the client reveals
// its nonce; both derive the transcript, the six-digit code and the shared
// secret from the key agreement. After both users accepted, each side proves
// the secret to the other (host confirmation in the result, client
// confirmation in PairCommitAck) before it stores anything. A message out of
// its place is dropped; a wrong commitment or confirmation fails the pairing
// and nothing stays stored.

namespace {
constexpr int kLanPairingPromptMs = 180000;
constexpr int kLanPairingCommitMs = 30000;
// Host: the client reveals its nonce as soon as the challenge arrives; a
// peer that does not holds the pair's slot no longer than this.
constexpr int kLanPairingRevealMs = 15000;

// Strict Base64 of exactly 32 bytes, else empty.
QByteArray lanPairingDecode32(const QJsonObject &payload, const char *key)
{
    const QJsonValue value = payload.value(QLatin1String(key));
    if (!value.isString())
        return {};
    const auto result
        = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != 32)
        return {};
    return result.decoded;
}

bool lanPairingTrustChoice(const QJsonValue &value)
{
    // A value that is not a bool counts as choosing persistent trust.
    return value.isBool() ? value.toBool() : true;
}
} // namespace

QString lanPairingStateName(LanPairingState state)
{
    switch (state) {
    case LanPairingState::Idle:
        return QStringLiteral("Idle");
    case LanPairingState::PairRequestSent:
        return QStringLiteral("PairRequestSent");
    case LanPairingState::ChallengeReceived:
        return QStringLiteral("ChallengeReceived");
    case LanPairingState::LocalAccepted:
        return QStringLiteral("LocalAccepted");
    case LanPairingState::RemoteAccepted:
        return QStringLiteral("RemoteAccepted");
    case LanPairingState::SecretPending:
        return QStringLiteral("SecretPending");
    case LanPairingState::CommitWaiting:
        return QStringLiteral("CommitWaiting");
    case LanPairingState::Committed:
        return QStringLiteral("Committed");
    case LanPairingState::Failed:
        return QStringLiteral("Failed");
    }
    return QStringLiteral("Unknown");
}

// ---- helpers ---------------------------------------------------------------

void LanSession::setPairingState(LanPairingState state)
{
    m_pairingState = state;
    emit logLine(tr("Pairing state %1").arg(lanPairingStateName(state)));
}

void LanSession::startPairingTimer(int ms)
{
    if (!m_pairingTimer)
        return;
    connect(m_pairingTimer, &QTimer::timeout, this, &LanSession::onPairingTimeout, Qt::UniqueConnection);
    m_pairingTimer->start(ms);
}

void LanSession::stopPairingTimer()
{
    if (m_pairingTimer)
        m_pairingTimer->stop();
}

bool LanSession::isPairingInProgress() const
{
    const int state = int(m_pairingState);
    return state >= int(LanPairingState::PairRequestSent) && state <= int(LanPairingState::CommitWaiting);
}

QString LanSession::pairingPeerKey() const
{
    if (!m_remoteDevice.deviceId.isEmpty())
        return QStringLiteral("id:") + m_remoteDevice.deviceId;
    return pairingAddressKey();
}

QString LanSession::pairingAddressKey() const
{
    return m_connection ? QStringLiteral("addr:") + m_connection->peerAddress() : QString();
}

// The host keeps two attempt windows for every PairRequest, one for the
// announced device id and one for the peer's address: both must allow it and
// every failure counts in both, so a client that changes its id each time
// gains no attempts.
bool LanSession::allowPairWindows(QString *error)
{
    PairingManager *manager = PairingManager::instance();
    const QString idKey = pairingPeerKey();
    const QString addressKey = pairingAddressKey();
    const bool idAllowed = manager->allowPairAttempt(idKey, error);
    if (!idAllowed)
        return false;
    if (m_kind == LanSessionKind::Incoming && !addressKey.isEmpty() && addressKey != idKey)
        return manager->allowPairAttempt(addressKey, error);
    return true;
}

void LanSession::recordPairWindowFailure()
{
    m_pairFailureCounted = true;
    PairingManager *manager = PairingManager::instance();
    const QString idKey = pairingPeerKey();
    manager->recordPairFailure(idKey);
    const QString addressKey = pairingAddressKey();
    if (m_kind == LanSessionKind::Incoming && !addressKey.isEmpty() && addressKey != idKey)
        manager->recordPairFailure(addressKey);
}

void LanSession::recordPairWindowSuccess()
{
    PairingManager *manager = PairingManager::instance();
    manager->recordPairSuccess(pairingPeerKey());
    // The address window is not reset by one success: another client behind
    // the same address keeps its failures.
}

bool LanSession::claimPairingSession()
{
    if (m_pairingSlotHeld)
        return true;
    // A pairing session opened from this PC is one its user started.
    const PairingManager::Claimant claimant = m_kind == LanSessionKind::Incoming ? PairingManager::Claimant::Peer
                                                                                : PairingManager::Claimant::User;
    const quint64 token
        = PairingManager::instance()->claimActivePairing(LanSettings::deviceId(), m_remoteDevice.deviceId, claimant);
    if (token == 0)
        return false;
    m_pairingSlotToken = token;
    m_pairingSlotHeld = true;
    if (claimant == PairingManager::Claimant::User)
        emit pairingSlotClaimedByUser();
    return true;
}

void LanSession::releasePairingSession()
{
    endPeerPairingAttempt(false);
    if (!m_pairingSlotHeld)
        return;
    PairingManager::instance()->releaseActivePairing(m_pairingSlotToken);
    m_pairingSlotToken = 0;
    m_pairingSlotHeld = false;
}

void LanSession::endPeerPairingAttempt(bool abandoned)
{
    if (!m_peerPairingHeld)
        return;
    m_peerPairingHeld = false;
    PairingManager *manager = PairingManager::instance();
    // An attempt that ended without a counted failure, a commit or this PC's
    // user accepting it (timed out, connection lost, refused by the user,
    // taken over) makes its address wait before it may ask again: retrying
    // cannot keep the slot. Counted failures have the attempt windows; an
    // attempt the user accepted may be tried again at once. Whatever ended
    // a prompt the user did not accept, the next peer's prompt waits.
    const bool gaveUp = abandoned && !m_pairFailureCounted && !m_localAccepted;
    manager->endPeerPairing(m_pairingSlotToken, m_pairPromptShown, m_localAccepted);
    if (gaveUp)
        manager->recordPairAbandoned(pairingAddressKey());
}

void LanSession::endPairingPrompt()
{
    if (!m_pairPromptShown || m_pairAnswered || m_pairPromptEnded)
        return;
    m_pairPromptEnded = true;
    emit pairingPromptEnded(m_pairPromptConnectionId);
}

void LanSession::dropPairingIfTakenOver()
{
    if (m_sessionFinished || m_kind != LanSessionKind::Incoming || !m_pairingSlotHeld || !isPairingInProgress()
        || PairingManager::instance()->holdsActivePairing(m_pairingSlotToken))
        return;
    stillHoldsPairingSlot();
}

bool LanSession::stillHoldsPairingSlot()
{
    if (m_pairingSlotHeld && PairingManager::instance()->holdsActivePairing(m_pairingSlotToken))
        return true;
    logLan(QStringLiteral("Pairing slot taken over"), QString());
    m_pairingSlotHeld = false;
    m_pairingSlotToken = 0;
    const QString text = userFacingError(QStringLiteral("pair_busy"), QString());
    sendError(QStringLiteral("pair_busy"), text);
    setPairingState(LanPairingState::Failed);
    failPairing(text);
    return false;
}

void LanSession::wipePairingKeys()
{
    LanCrypto::wipe(&m_pairPrivateKey);
    LanCrypto::wipe(&m_clientNonce);
    LanCrypto::wipe(&m_serverNonce);
}

LanPeerInfo LanSession::makeTrustedPeer() const
{
    LanPeerInfo peer;
    peer.deviceId = m_remoteDevice.deviceId;
    peer.displayName = m_remoteDevice.deviceName;
    peer.lastKnownAddress = m_connection ? m_connection->peerAddress() : QString();
    quint16 port = 0;
    if (m_kind != LanSessionKind::Incoming && m_connection && m_connection->peerPort() != 0)
        port = m_connection->peerPort();
    else
        port = m_remoteDevice.listenPort;
    peer.port = port == 0 ? quint16(45820) : port;
    peer.trusted = true;
    peer.autoConnect = m_persistentTrust;
    peer.sessionOnly = !m_persistentTrust;
    peer.lastSeen = QDateTime::currentDateTime();
    peer.appVersion = m_remoteDevice.appVersion;
    peer.protocolVersion = m_remoteDevice.protocolVersion;
    peer.platform = m_remoteDevice.platform;
    peer.availability = LanPeerAvailability(0);
    return peer;
}

bool LanSession::commitTrustToStore()
{
    if (m_remoteDevice.deviceId.isEmpty() || m_sharedSecret.size() != LanSessionCrypto::KeySize)
        return false;
    if (!LanSecretStore::saveSecret(m_remoteDevice.deviceId, m_sharedSecret, m_persistentTrust))
        return false;
    PeerRegistry::instance()->upsert(makeTrustedPeer());
    return true;
}

void LanSession::rollbackOutgoingCommit()
{
    if (m_remoteDevice.deviceId.isEmpty())
        return;
    LanSecretStore::removeSecret(m_remoteDevice.deviceId);
    PeerRegistry::instance()->remove(m_remoteDevice.deviceId);
}

QString LanSession::pairingSuccessText() const
{
    const QString name = m_remoteDevice.deviceName.isEmpty() ? m_remoteDevice.deviceId : m_remoteDevice.deviceName;
    return tr("%1とのペアリングが完了しました。\n次回からはLANデバイス一覧から%1を選ぶだけで接続できます。")
        .arg(name);
}

void LanSession::emitPairingPrompt()
{
    LanPairingPrompt prompt;
    prompt.connectionId = connectionId();
    prompt.deviceId = m_remoteDevice.deviceId;
    prompt.deviceName = m_remoteDevice.deviceName;
    prompt.appVersion = m_remoteDevice.appVersion;
    prompt.protocolVersion = m_remoteDevice.protocolVersion;
    prompt.platform = m_remoteDevice.platform;
    prompt.port = m_remoteDevice.listenPort;
    prompt.code = m_pairCode;
    prompt.address = m_connection ? m_connection->peerAddress() : QString();
    m_pairPromptShown = true;
    m_pairPromptConnectionId = prompt.connectionId;
    emit pairingPrompt(prompt);
}

void LanSession::emitTrustMismatch(const QString &reason)
{
    quint16 port = 0;
    if (m_kind != LanSessionKind::Incoming && m_connection && m_connection->peerPort() != 0)
        port = m_connection->peerPort();
    else
        port = m_remoteDevice.listenPort;
    emit trustMismatch(m_remoteDevice.deviceId,
                       m_remoteDevice.deviceName.isEmpty() ? m_remoteDevice.deviceId : m_remoteDevice.deviceName,
                       m_connection ? m_connection->peerAddress() : QString(), port == 0 ? quint16(45820) : port,
                       reason);
}

void LanSession::emitPairingFinished(bool success, const QString &message, const LanPeerInfo &peer)
{
    if (m_pairingFinishedEmitted)
        return;
    m_pairingFinishedEmitted = true;
    // The prompt goes before the outcome, so no notice opens over it.
    endPairingPrompt();
    emit pairingFinished(success, message, peer);
}

void LanSession::failPairing(const QString &message)
{
    emitPairingFinished(false, message, LanPeerInfo());
    complete(false, false, message);
}

// A key, nonce, commitment or confirmation that does not check out: the
// pairing counts as failed for the attempt windows and ends; what was stored
// is withdrawn by the ending.
void LanSession::failPairingTampered(bool tellPeer)
{
    const QString text = LanProtocol::userErrorMessage(QStringLiteral("pair_failed"));
    logLan(QStringLiteral("Pairing check failed"), QString());
    emit securityEvent(QStringLiteral("Pair failed"), m_remoteDevice.deviceName);
    recordPairWindowFailure();
    if (tellPeer)
        sendError(QStringLiteral("pair_failed"), text);
    setPairingState(LanPairingState::Failed);
    failPairing(text);
}

void LanSession::dropPairingMessage(LanProtocol::MessageType type)
{
    logLan(QStringLiteral("Pairing message dropped"),
           QStringLiteral("type=%1 state=%2 kind=%3")
               .arg(LanProtocol::messageTypeName(type), lanPairingStateName(m_pairingState), kindName(m_kind)));
}

// ---- client ----------------------------------------------------------------

void LanSession::beginPairing()
{
    QString refusal;
    if (!allowPairWindows(&refusal)) {
        failPairing(refusal);
        return;
    }
    if (!claimPairingSession()) {
        failPairing(userFacingError(QStringLiteral("pair_busy"), QString()));
        return;
    }
    emit securityEvent(QStringLiteral("Pair attempt"), m_remoteDevice.deviceName);
    setPairingState(LanPairingState::PairRequestSent);
    startPairingTimer(kLanPairingPromptMs);

    m_clientNonce = LanCrypto::randomBytes(LanSessionCrypto::NonceSize);
    if (!LanCrypto::x25519Generate(&m_pairPrivateKey, &m_pairLocalPublic)
        || m_clientNonce.size() != LanSessionCrypto::NonceSize) {
        setPairingState(LanPairingState::Failed);
        failPairing(LanProtocol::userErrorMessage(QStringLiteral("pair_failed")));
        return;
    }
    m_pairCommitment = LanSessionCrypto::pairCommitment(m_pairLocalPublic, m_clientNonce);
    if (!m_connection)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("deviceId"), LanSettings::deviceId());
    body.insert(QStringLiteral("deviceName"), LanSettings::deviceName());
    body.insert(QStringLiteral("pub"), QString::fromLatin1(m_pairLocalPublic.toBase64()));
    body.insert(QStringLiteral("commit"), QString::fromLatin1(m_pairCommitment.toBase64()));
    m_connection->sendJson(LanProtocol::PairRequest, body);
}

void LanSession::handlePairResponse(const QJsonObject &payload)
{
    const QString stage = payload.value(QStringLiteral("stage")).toString();
    if (stage == QLatin1String("challenge")) {
        handlePairChallenge(payload);
        return;
    }
    if (stage == QLatin1String("result")) {
        handlePairResult(payload);
        return;
    }
    dropPairingMessage(LanProtocol::PairResponse);
}

void LanSession::handlePairChallenge(const QJsonObject &payload)
{
    if (m_kind != LanSessionKind::OutgoingPair || m_pairingState != LanPairingState::PairRequestSent) {
        dropPairingMessage(LanProtocol::PairResponse);
        return;
    }
    m_pairRemotePublic = lanPairingDecode32(payload, "pub");
    m_serverNonce = lanPairingDecode32(payload, "nonce");
    m_pairTranscript = LanSessionCrypto::pairTranscript(LanSettings::deviceId(), m_remoteDevice.deviceId,
                                                        m_pairLocalPublic, m_pairRemotePublic, m_clientNonce,
                                                        m_serverNonce);
    QByteArray secret;
    if (m_pairTranscript.isEmpty()
        || !LanSessionCrypto::pairSecret(&m_pairPrivateKey, m_pairRemotePublic, m_clientNonce, m_serverNonce,
                                         m_pairTranscript, &secret)) {
        LanCrypto::wipe(&secret);
        failPairingTampered(true);
        return;
    }
    LanCrypto::wipe(&m_sharedSecret);
    m_sharedSecret = secret;
    LanCrypto::wipe(&secret);
    m_pairCode = LanSessionCrypto::pairCode(m_pairTranscript);
    if (m_connection) {
        QJsonObject body;
        body.insert(QStringLiteral("stage"), QStringLiteral("reveal"));
        body.insert(QStringLiteral("nonce"), QString::fromLatin1(m_clientNonce.toBase64()));
        m_connection->sendJson(LanProtocol::PairRequest, body);
    }
    wipePairingKeys();
    setPairingState(LanPairingState::ChallengeReceived);
    startPairingTimer(kLanPairingPromptMs);
    emitPairingPrompt();
}

void LanSession::handlePairResult(const QJsonObject &payload)
{
    const bool accepted = payload.value(QStringLiteral("accepted")).toBool(false);
    // A rejection may come before or after the local answer; an acceptance
    // only answers this side's own acceptance.
    const bool inPlace = m_kind == LanSessionKind::OutgoingPair
        && (m_pairingState == LanPairingState::LocalAccepted
            || (!accepted && m_pairingState == LanPairingState::ChallengeReceived));
    if (!inPlace) {
        dropPairingMessage(LanProtocol::PairResponse);
        return;
    }
    if (!accepted) {
        recordPairWindowFailure();
        emit securityEvent(QStringLiteral("Pair rejected"), m_remoteDevice.deviceName);
        setPairingState(LanPairingState::Failed);
        failPairing(tr("ペアリングが拒否されました。"));
        return;
    }
    const QByteArray expected = LanSessionCrypto::hostConfirm(m_sharedSecret, m_pairTranscript);
    if (!LanSessionCrypto::proofMatches(expected, lanPairingDecode32(payload, "confirm"))) {
        failPairingTampered(true);
        return;
    }
    const QJsonValue trust = payload.value(QStringLiteral("persistentTrust"));
    m_persistentTrust = PairingManager::unifiedPersistentTrust(
        m_localPersistentTrust, trust.isUndefined() ? m_remotePersistentTrust : lanPairingTrustChoice(trust));
    setPairingState(LanPairingState::SecretPending);
    if (!commitTrustToStore()) {
        setPairingState(LanPairingState::Failed);
        failPairing(tr("ペアリング情報を保存できませんでした。"));
        return;
    }
    m_trustStoredLocally = true;
    m_awaitingCommitOk = true;
    setPairingState(LanPairingState::CommitWaiting);
    startPairingTimer(kLanPairingCommitMs);
    if (m_connection) {
        QJsonObject body;
        body.insert(QStringLiteral("ok"), true);
        body.insert(QStringLiteral("deviceId"), LanSettings::deviceId());
        body.insert(QStringLiteral("confirm"),
                    QString::fromLatin1(LanSessionCrypto::clientConfirm(m_sharedSecret, m_pairTranscript).toBase64()));
        m_connection->sendJson(LanProtocol::PairCommitAck, body);
    }
    // The stores hold the secret now; this session needs it no more.
    LanCrypto::wipe(&m_sharedSecret);
    emit logLine(QStringLiteral("PairCommitAck sent"));
}

void LanSession::handlePairCommitOk(const QJsonObject &payload)
{
    Q_UNUSED(payload);
    if (m_kind != LanSessionKind::OutgoingPair || m_pairingState != LanPairingState::CommitWaiting) {
        dropPairingMessage(LanProtocol::PairCommitOk);
        return;
    }
    m_awaitingCommitOk = false;
    m_pairingCommitted = true;
    recordPairWindowSuccess();
    emit securityEvent(QStringLiteral("Pair accepted"), m_remoteDevice.deviceName);
    setPairingState(LanPairingState::Committed);
    stopPairingTimer();
    releasePairingSession();
    logLan(QStringLiteral("Pairing completed"), QString());
    logLan(QStringLiteral("Closing pairing session"), QString());
    emitPairingFinished(true, pairingSuccessText(), makeTrustedPeer());
    complete(true, false, tr("ペアリングが完了しました。"));
}

// ---- both ------------------------------------------------------------------

void LanSession::completePairing(bool accepted, bool persistentTrust)
{
    if (m_sessionFinished)
        return;
    const bool client = m_kind == LanSessionKind::OutgoingPair || m_kind == LanSessionKind::OutgoingTransfer;
    // An answer counts only to a prompt this session showed and only once.
    const bool answerable = m_pairPromptShown && !m_localAccepted
        && (m_pairingState == LanPairingState::ChallengeReceived
            || (!client && m_pairingState == LanPairingState::RemoteAccepted));
    if (!answerable) {
        logLan(QStringLiteral("Pairing answer ignored"), QStringLiteral("state=%1").arg(lanPairingStateName(m_pairingState)));
        return;
    }
    m_pairAnswered = true;
    if (!client && accepted && !stillHoldsPairingSlot())
        return;
    if (!client && accepted)
        PairingManager::instance()->markActivePairingAccepted(m_pairingSlotToken);
    m_localAccepted = accepted;
    m_localPersistentTrust = persistentTrust;
    if (client) {
        if (m_connection) {
            QJsonObject body;
            body.insert(QStringLiteral("accepted"), accepted);
            body.insert(QStringLiteral("persistentTrust"), persistentTrust);
            m_connection->sendJson(LanProtocol::PairConfirm, body);
        }
        if (accepted) {
            setPairingState(LanPairingState::LocalAccepted);
            return;
        }
        emit securityEvent(QStringLiteral("Pair rejected"), m_remoteDevice.deviceName);
        setPairingState(LanPairingState::Failed);
        failPairing(tr("ペアリングをキャンセルしました。"));
        return;
    }
    if (!accepted) {
        if (m_connection) {
            QJsonObject body;
            body.insert(QStringLiteral("stage"), QStringLiteral("result"));
            body.insert(QStringLiteral("accepted"), false);
            m_connection->sendJson(LanProtocol::PairResponse, body);
        }
        emit securityEvent(QStringLiteral("Pair rejected"), m_remoteDevice.deviceName);
        setPairingState(LanPairingState::Failed);
        failPairing(tr("ペアリングを拒否しました。"));
        return;
    }
    if (!m_remoteAccepted) {
        setPairingState(LanPairingState::LocalAccepted);
        return;
    }
    setPairingState(LanPairingState::RemoteAccepted);
    sendPairResult();
}

// ---- host ------------------------------------------------------------------

void LanSession::handlePairRequest(const QJsonObject &payload)
{
    if (payload.value(QStringLiteral("stage")).toString() == QLatin1String("reveal")) {
        handlePairReveal(payload);
        return;
    }
    if (m_pairingState != LanPairingState::Idle || m_authenticated) {
        dropPairingMessage(LanProtocol::PairRequest);
        return;
    }
    QString refusal;
    if (!allowPairWindows(&refusal)) {
        sendError(QStringLiteral("rate_limited"), refusal);
        complete(false, false, refusal);
        return;
    }
    if (!m_helloSeen || !claimPairingSession()) {
        sendError(QStringLiteral("pair_busy"), userFacingError(QStringLiteral("pair_busy"), QString()));
        return;
    }
    // One peer's pairing at a time reaches this PC's user; the others are
    // told the pairing is busy and may ask again.
    if (!PairingManager::instance()->tryBeginPeerPairing(m_pairingSlotToken)) {
        releasePairingSession();
        sendError(QStringLiteral("pair_busy"), userFacingError(QStringLiteral("pair_busy"), QString()));
        return;
    }
    m_peerPairingHeld = true;
    emit securityEvent(QStringLiteral("Pair attempt"), m_remoteDevice.deviceName);
    m_pairRemotePublic = lanPairingDecode32(payload, "pub");
    m_pairCommitment = lanPairingDecode32(payload, "commit");
    if (m_pairRemotePublic.isEmpty() || m_pairCommitment.isEmpty()) {
        failPairingTampered(true);
        return;
    }
    m_serverNonce = LanCrypto::randomBytes(LanSessionCrypto::NonceSize);
    if (!LanCrypto::x25519Generate(&m_pairPrivateKey, &m_pairLocalPublic)
        || m_serverNonce.size() != LanSessionCrypto::NonceSize) {
        failPairingTampered(true);
        return;
    }
    setPairingState(LanPairingState::ChallengeReceived);
    startPairingTimer(kLanPairingRevealMs);
    if (!m_connection)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("stage"), QStringLiteral("challenge"));
    body.insert(QStringLiteral("pub"), QString::fromLatin1(m_pairLocalPublic.toBase64()));
    body.insert(QStringLiteral("nonce"), QString::fromLatin1(m_serverNonce.toBase64()));
    m_connection->sendJson(LanProtocol::PairResponse, body);
}

void LanSession::handlePairReveal(const QJsonObject &payload)
{
    if (m_pairingState != LanPairingState::ChallengeReceived || m_pairRevealSeen
        || m_pairCommitment.isEmpty()) {
        dropPairingMessage(LanProtocol::PairRequest);
        return;
    }
    m_pairRevealSeen = true;
    m_clientNonce = lanPairingDecode32(payload, "nonce");
    const QByteArray expected = LanSessionCrypto::pairCommitment(m_pairRemotePublic, m_clientNonce);
    if (!LanSessionCrypto::proofMatches(expected, m_pairCommitment)) {
        failPairingTampered(true);
        return;
    }
    m_pairTranscript = LanSessionCrypto::pairTranscript(m_remoteDevice.deviceId, LanSettings::deviceId(),
                                                        m_pairRemotePublic, m_pairLocalPublic, m_clientNonce,
                                                        m_serverNonce);
    QByteArray secret;
    if (m_pairTranscript.isEmpty()
        || !LanSessionCrypto::pairSecret(&m_pairPrivateKey, m_pairRemotePublic, m_clientNonce, m_serverNonce,
                                         m_pairTranscript, &secret)) {
        LanCrypto::wipe(&secret);
        failPairingTampered(true);
        return;
    }
    LanCrypto::wipe(&m_sharedSecret);
    m_sharedSecret = secret;
    LanCrypto::wipe(&secret);
    wipePairingKeys();
    if (!stillHoldsPairingSlot())
        return;
    m_pairCode = LanSessionCrypto::pairCode(m_pairTranscript);
    // The user's time to decide runs from the prompt.
    startPairingTimer(kLanPairingPromptMs);
    emitPairingPrompt();
}

void LanSession::handlePairConfirm(const QJsonObject &payload)
{
    const bool inPlace = m_pairRevealSeen && !m_remoteAccepted
        && (m_pairingState == LanPairingState::ChallengeReceived || m_pairingState == LanPairingState::LocalAccepted);
    if (!inPlace) {
        dropPairingMessage(LanProtocol::PairConfirm);
        return;
    }
    const bool accepted = payload.value(QStringLiteral("accepted")).toBool(false);
    const QJsonValue trust = payload.value(QStringLiteral("persistentTrust"));
    if (!trust.isUndefined())
        m_remotePersistentTrust = lanPairingTrustChoice(trust);
    if (!accepted) {
        recordPairWindowFailure();
        emit securityEvent(QStringLiteral("Pair rejected"), m_remoteDevice.deviceName);
        setPairingState(LanPairingState::Failed);
        failPairing(tr("ペアリングが拒否されました。"));
        return;
    }
    if (!stillHoldsPairingSlot())
        return;
    m_remoteAccepted = true;
    setPairingState(LanPairingState::RemoteAccepted);
    if (m_localAccepted)
        sendPairResult();
}

void LanSession::sendPairResult()
{
    m_persistentTrust = PairingManager::unifiedPersistentTrust(m_localPersistentTrust, m_remotePersistentTrust);
    setPairingState(LanPairingState::SecretPending);
    startPairingTimer(kLanPairingCommitMs);
    if (m_connection) {
        QJsonObject body;
        body.insert(QStringLiteral("stage"), QStringLiteral("result"));
        body.insert(QStringLiteral("accepted"), true);
        body.insert(QStringLiteral("persistentTrust"), m_persistentTrust);
        body.insert(QStringLiteral("confirm"),
                    QString::fromLatin1(LanSessionCrypto::hostConfirm(m_sharedSecret, m_pairTranscript).toBase64()));
        m_connection->sendJson(LanProtocol::PairResponse, body);
    }
    emit logLine(QStringLiteral("PairResponse secret pending commit"));
}

void LanSession::handlePairCommitAck(const QJsonObject &payload)
{
    if (m_kind != LanSessionKind::Incoming || m_pairingState != LanPairingState::SecretPending) {
        dropPairingMessage(LanProtocol::PairCommitAck);
        return;
    }
    const QByteArray expected = LanSessionCrypto::clientConfirm(m_sharedSecret, m_pairTranscript);
    if (!LanSessionCrypto::proofMatches(expected, lanPairingDecode32(payload, "confirm"))) {
        failPairingTampered(true);
        return;
    }
    if (!stillHoldsPairingSlot())
        return;
    if (!commitTrustToStore()) {
        const QString text = tr("ペアリング情報を保存できませんでした。");
        sendError(QStringLiteral("io_error"), text);
        setPairingState(LanPairingState::Failed);
        emitPairingFinished(false, text, LanPeerInfo());
        LanCrypto::wipe(&m_sharedSecret);
        return;
    }
    LanCrypto::wipe(&m_sharedSecret);
    m_pairingCommitted = true;
    endPeerPairingAttempt(false);
    recordPairWindowSuccess();
    emit securityEvent(QStringLiteral("Pair accepted"), m_remoteDevice.deviceName);
    setPairingState(LanPairingState::Committed);
    stopPairingTimer();
    if (m_connection) {
        QJsonObject body;
        body.insert(QStringLiteral("ok"), true);
        body.insert(QStringLiteral("deviceId"), LanSettings::deviceId());
        m_connection->sendJson(LanProtocol::PairCommitOk, body);
    }
    logLan(QStringLiteral("Pairing completed"), QString());
    emitPairingFinished(true, pairingSuccessText(), makeTrustedPeer());
}

// ---- endings ---------------------------------------------------------------

void LanSession::onPairingTimeout()
{
    if (m_sessionFinished || m_pairingCommitted)
        return;
    if (m_awaitingCommitOk && m_trustStoredLocally) {
        m_awaitingCommitOk = false;
        m_pairingCommitted = true;
        recordPairWindowSuccess();
        setPairingState(LanPairingState::Committed);
        emitPairingFinished(true, pairingSuccessText(), makeTrustedPeer());
        complete(true, false, tr("ペアリングが完了しました。"));
        return;
    }
    setPairingState(LanPairingState::Failed);
    failPairing(userFacingError(QStringLiteral("pair_timeout"), QString()));
}

bool LanSession::handlePairingDisconnect()
{
    if (m_awaitingCommitOk) {
        m_awaitingCommitOk = false;
        m_pairingCommitted = true;
        recordPairWindowSuccess();
        setPairingState(LanPairingState::Committed);
    }
    if (m_pairingCommitted) {
        emitPairingFinished(true, pairingSuccessText(), makeTrustedPeer());
        logLan(QStringLiteral("Closing pairing session"), QString());
        closeQuietly();
        return true;
    }
    if (isPairingInProgress()) {
        failPairing(userFacingError(QStringLiteral("pair_timeout"), QString()));
        return true;
    }
    return false;
}

void LanSession::abortUncommittedPairing()
{
    endPairingPrompt();
    stopPairingTimer();
    wipePairingKeys();
    if (m_pairingCommitted) {
        releasePairingSession();
        LanCrypto::wipe(&m_sharedSecret);
        return;
    }
    if (m_awaitingCommitOk) {
        m_awaitingCommitOk = false;
        m_trustStoredLocally = false;
        m_pairingCommitted = true;
        releasePairingSession();
        LanCrypto::wipe(&m_sharedSecret);
        return;
    }
    if (m_trustStoredLocally) {
        rollbackOutgoingCommit();
        m_trustStoredLocally = false;
    }
    LanCrypto::wipe(&m_sharedSecret);
    if (m_pairingState != LanPairingState::Idle && m_pairingState != LanPairingState::Committed)
        setPairingState(LanPairingState::Failed);
    endPeerPairingAttempt(true);
    releasePairingSession();
}
