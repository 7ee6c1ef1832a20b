#include "lan/session/LanSession.h"

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSessionCrypto.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PairingManager.h"

// Both ends prove the shared secret with an HMAC over two fresh nonces and
// derive the two direction keys from it; neither the secret nor anything
// derived from it is sent or logged. Proofs compare in constant time, and a
// nonce of any length but 32 bytes makes the proof wrong.

namespace {
QByteArray lanAuthDecode(const QJsonObject &payload, const char *key)
{
    const auto result = QByteArray::fromBase64Encoding(payload.value(QLatin1String(key)).toString().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}
} // namespace

QString LanSession::remoteAddress() const
{
    return m_connection ? m_connection->peerAddress() : QString();
}

QString LanSession::remoteAddressText() const
{
    return m_connection ? m_connection->peerAddressText() : LanPeerAddress::unknownText();
}

bool LanSession::ensureAuthenticated(const QString &operation, bool completeOnFailure)
{
    if (m_authenticated)
        return true;
    logLan(QStringLiteral("Request before authentication"), QStringLiteral("operation=%1").arg(operation));
    const QString text = userFacingError(QStringLiteral("not_paired"), QString());
    sendError(QStringLiteral("not_paired"), text);
    if (completeOnFailure)
        complete(false, false, text);
    return false;
}

void LanSession::beginAuth()
{
    QString refusal;
    if (!PairingManager::instance()->allowAuthAttempt(m_remoteDevice.deviceId, remoteAddress(), &refusal)) {
        complete(false, false, refusal);
        return;
    }
    if (m_kind == LanSessionKind::OutgoingBrowse || m_kind == LanSessionKind::Incoming)
        m_linkPhase = LanLinkPhase::Authenticating;
    logLan(QStringLiteral("Authentication started"), QString());
    m_authClientNonce = LanCrypto::randomBytes(LanSessionCrypto::NonceSize);
    m_authServerNonce.clear();
    if (!m_connection)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("deviceId"), LanSettings::deviceId());
    body.insert(QStringLiteral("nonce"), QString::fromLatin1(m_authClientNonce.toBase64()));
    m_connection->sendJson(LanProtocol::AuthRequest, body);
}

void LanSession::handleAuthRequest(const QJsonObject &payload)
{
    // Only after the greeting, once per proof, and never in a pairing: the
    // pairing's secret must not be proved or replaced here.
    if (!m_helloSeen || m_authenticated || m_pairingState != LanPairingState::Idle) {
        logLan(QStringLiteral("Message dropped"), QStringLiteral("type=AuthRequest"));
        return;
    }
    // An id this PC holds no secret for is answered before any attempt
    // window is looked at: made-up ids leave nothing behind.
    LanCrypto::wipe(&m_sharedSecret);
    QByteArray secret;
    if (!LanSecretStore::loadSecret(m_remoteDevice.deviceId, &secret) || secret.isEmpty()) {
        LanCrypto::wipe(&secret);
        emit securityEvent(QStringLiteral("Auth failed"), m_remoteDevice.deviceName);
        sendError(QStringLiteral("not_paired"), userFacingError(QStringLiteral("not_paired"), QString()));
        return;
    }
    m_claimedPairedId = true;
    // Failures count per id and address: strangers claiming this id from
    // elsewhere cannot make the real PC wait.
    QString refusal;
    if (!PairingManager::instance()->allowAuthAttempt(m_remoteDevice.deviceId, remoteAddress(), &refusal)) {
        LanCrypto::wipe(&secret);
        sendError(QStringLiteral("rate_limited"), refusal);
        return;
    }
    m_sharedSecret = secret;
    LanCrypto::wipe(&secret);
    m_authClientNonce = lanAuthDecode(payload, "nonce");
    m_authServerNonce = LanCrypto::randomBytes(LanSessionCrypto::NonceSize);
    // A client nonce of the wrong length gives an empty proof, which the
    // client cannot match, and no client proof can match either.
    const QByteArray proof = LanSessionCrypto::serverProof(m_sharedSecret, m_authClientNonce, m_authServerNonce);
    if (!m_connection)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("nonce"), QString::fromLatin1(m_authServerNonce.toBase64()));
    body.insert(QStringLiteral("mac"), QString::fromLatin1(proof.toBase64()));
    m_connection->sendJson(LanProtocol::AuthResponse, body);
}

bool LanSession::installSessionKeys()
{
    QByteArray clientToHost;
    QByteArray hostToClient;
    bool ok = LanSessionCrypto::deriveDirectionKeys(m_sharedSecret, m_authClientNonce, m_authServerNonce,
                                                    &clientToHost, &hostToClient);
    if (ok && m_connection) {
        ok = m_kind == LanSessionKind::Incoming ? m_connection->setSessionKeys(hostToClient, clientToHost)
                                                : m_connection->setSessionKeys(clientToHost, hostToClient);
    }
    LanCrypto::wipe(&clientToHost);
    LanCrypto::wipe(&hostToClient);
    // The keys are on the connection; the secret is not needed any more.
    LanCrypto::wipe(&m_sharedSecret);
    return ok;
}

void LanSession::failHostProof()
{
    PairingManager::instance()->recordAuthFailure(m_remoteDevice.deviceId, remoteAddress());
    emit securityEvent(QStringLiteral("Auth failed"), m_remoteDevice.deviceName);
    m_authClientNonce.clear();
    m_authServerNonce.clear();
    sendError(QStringLiteral("auth_failed"), userFacingError(QStringLiteral("secret_mismatch"), QString()));
}

void LanSession::handleAuthResponse(const QJsonObject &payload)
{
    if (m_authenticated || m_pairingState != LanPairingState::Idle) {
        logLan(QStringLiteral("Message dropped"), QStringLiteral("type=AuthResponse"));
        return;
    }
    if (m_kind == LanSessionKind::Incoming) {
        // One client proof per AuthRequest this host answered with its own
        // proof. A proof that answers nothing (no request, or one refused
        // for its rate) proves nothing and costs nothing: it is dropped,
        // not counted as a failure of the id it claims.
        if (m_authServerNonce.isEmpty()) {
            logLan(QStringLiteral("Message dropped"), QStringLiteral("type=AuthResponse reason=unrequested"));
            return;
        }
        const QByteArray expected
            = LanSessionCrypto::clientProof(m_sharedSecret, m_authClientNonce, m_authServerNonce);
        const QByteArray received = lanAuthDecode(payload, "mac");
        if (!LanSessionCrypto::proofMatches(expected, received)) {
            failHostProof();
            return;
        }
        PairingManager::instance()->recordAuthSuccess(m_remoteDevice.deviceId, remoteAddress());
        if (!installSessionKeys()) {
            complete(false, false, tr("接続エラーが発生しました。"));
            return;
        }
        m_authenticated = true;
        m_secretProven = true;
        applyAuthenticatedWatchdog();
        markAuthenticatedIncoming();
        return;
    }

    // Client: only an answer to the AuthRequest this session sent.
    if (m_authClientNonce.isEmpty() || !m_authServerNonce.isEmpty()) {
        logLan(QStringLiteral("Message dropped"), QStringLiteral("type=AuthResponse"));
        return;
    }
    m_authServerNonce = lanAuthDecode(payload, "nonce");
    const QByteArray expected = LanSessionCrypto::serverProof(m_sharedSecret, m_authClientNonce, m_authServerNonce);
    if (!LanSessionCrypto::proofMatches(expected, lanAuthDecode(payload, "mac"))) {
        PairingManager::instance()->recordAuthFailure(m_remoteDevice.deviceId, remoteAddress());
        emit securityEvent(QStringLiteral("Auth failed"), m_remoteDevice.deviceName);
        emitTrustMismatch(QStringLiteral("secret_mismatch"));
        complete(false, false, userFacingError(QStringLiteral("secret_mismatch"), QString()));
        return;
    }
    PairingManager::instance()->recordAuthSuccess(m_remoteDevice.deviceId, remoteAddress());
    const QByteArray proof = LanSessionCrypto::clientProof(m_sharedSecret, m_authClientNonce, m_authServerNonce);
    if (m_connection) {
        QJsonObject body;
        body.insert(QStringLiteral("mac"), QString::fromLatin1(proof.toBase64()));
        m_connection->sendJson(LanProtocol::AuthResponse, body);
    }
    if (!installSessionKeys()) {
        complete(false, false, tr("接続エラーが発生しました。"));
        return;
    }
    m_authenticated = true;
    m_secretProven = true;
    applyAuthenticatedWatchdog();
    m_progress.peerDeviceId = m_remoteDevice.deviceId;
    m_progress.peerName = m_remoteDevice.deviceName;
    logLan(QStringLiteral("Authentication succeeded"), QString());
    logSessionEvent(QStringLiteral("authentication succeeded"));

    switch (m_kind) {
    case LanSessionKind::OutgoingTransfer:
        startPushAfterAuthentication();
        break;
    case LanSessionKind::OutgoingDownload:
        logSessionEvent(QStringLiteral("download manifest sending"));
        sendDownloadRequest();
        break;
    case LanSessionKind::OutgoingBrowse:
        m_progress.status = TransferSessionStatus::Idle;
        m_progress.message = tr("認証しました。");
        emitProgress();
        emit browsePhaseChanged(m_remoteDevice.deviceId, QStringLiteral("authenticated"));
        break;
    case LanSessionKind::OutgoingProbe:
        emit probeFinished(m_remoteDevice.deviceId, true,
                           tr("応答あり  Protocol %1  Pelmora %2")
                               .arg(m_remoteDevice.protocolVersion)
                               .arg(m_remoteDevice.appVersion.isEmpty() ? QStringLiteral("-")
                                                                        : m_remoteDevice.appVersion));
        complete(true, false, tr("接続確認に成功しました。"));
        break;
    case LanSessionKind::OutgoingPair:
        complete(true, false, tr("既にペアリング済みです。"));
        break;
    case LanSessionKind::Incoming:
        break;
    }
}

void LanSession::markAuthenticatedIncoming()
{
    m_linkPhase = LanLinkPhase::Ready;
    logLan(QStringLiteral("Authentication succeeded"), QString());
    if (m_connection) {
        QJsonObject body;
        body.insert(QStringLiteral("deviceId"), LanSettings::deviceId());
        m_connection->sendJson(LanProtocol::AuthOk, body);
    }
    // A browse request that arrived before the proofs is served now.
    flushPendingBrowseRequest();
}

void LanSession::handleAuthOk(const QJsonObject &payload)
{
    Q_UNUSED(payload);
    if (m_kind != LanSessionKind::OutgoingBrowse || m_sessionFinished || !m_authenticated || !m_connection)
        return;
    if (!m_connection->isOpen())
        return;
    m_browseReady = true;
    m_linkPhase = LanLinkPhase::Ready;
    m_progress.status = TransferSessionStatus::Idle;
    m_progress.message = tr("接続しました。");
    emitProgress();
    logLan(QStringLiteral("Browse ready"), QString());
    emit browsePhaseChanged(m_remoteDevice.deviceId, QStringLiteral("ready"));
    emit browseReady(m_remoteDevice.deviceId);
}
