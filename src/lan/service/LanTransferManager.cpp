#include "lan/service/LanTransferManager.h"

#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanPeerConnector.h"

#include <QCoreApplication>
#include <QMetaObject>

LanTransferManager *LanTransferManager::instance()
{
    static LanTransferManager manager;
    return &manager;
}

LanTransferManager::LanTransferManager()
{
    qRegisterMetaType<LanFsOpResult>("LanFsOpResult");
    qRegisterMetaType<TransferProgressState>("TransferProgressState");
    qRegisterMetaType<LanPairingPrompt>("LanPairingPrompt");
    qRegisterMetaType<LanIncomingOffer>("LanIncomingOffer");
    qRegisterMetaType<LanPeerInfo>("LanPeerInfo");
}

void LanTransferManager::requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload)
{
    emit fsOpRequested(deviceId, op, payload);

    LanFsOpResult result;
    result.requestId = payload.value(QStringLiteral("requestId")).toString();
    result.op = op;
    result.ok = false;
    result.errorCode = QStringLiteral("disconnected");
    result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    result.deviceId = deviceId;
    // Answered from the event loop, so the caller already holds the request id.
    QMetaObject::invokeMethod(
        this, [this, result]() { emit fsOpFinished(result); }, Qt::QueuedConnection);
}

void LanTransferManager::applySettingsAndRestart()
{
    emit enabledChanged(LanSettings::isEnabled());
}

void LanTransferManager::openBrowseSession(const QString &deviceId)
{
    emit browseDisconnected(deviceId, QCoreApplication::translate("LanTransferManager", "オフライン"));
}

void LanTransferManager::closeBrowseSession(const QString &deviceId)
{
    Q_UNUSED(deviceId);
}

bool LanTransferManager::isEnabled() const
{
    return LanSettings::isEnabled();
}

void LanTransferManager::shutdown()
{
    m_shutDown = true;
}

void LanTransferManager::appendUserLog(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        emit logLine(trimmed);
}

void LanTransferManager::updatePeer(const LanPeerInfo &peer)
{
    if (peer.deviceId.isEmpty())
        return;
    PeerRegistry *registry = PeerRegistry::instance();
    const LanPeerInfo known = registry->peer(peer.deviceId);
    if (peer.sessionOnly && !known.deviceId.isEmpty() && !known.sessionOnly) {
        // The registry's merge never turns a stored peer into a session-only
        // one; the user's explicit choice does: out of the file, then back
        // into the list for this run.
        LanPeerInfo sessionPeer = peer;
        if (sessionPeer.lastKnownAddress.trimmed().isEmpty())
            sessionPeer.lastKnownAddress = known.lastKnownAddress;
        if (sessionPeer.displayName.trimmed().isEmpty())
            sessionPeer.displayName = known.displayName;
        sessionPeer.availability = known.availability;
        registry->remove(peer.deviceId);
        registry->upsert(sessionPeer);
    } else {
        registry->upsert(peer);
    }
    emit peersChanged();
}

void LanTransferManager::connectAndPair(const QString &host, quint16 port)
{
    if (!m_connector) {
        emit logLine(QStringLiteral("[LAN] Pairing not started, the LAN service is not running host=%1 port=%2")
                         .arg(host.trimmed())
                         .arg(port));
        return;
    }
    m_connector->connectForPair(host.trimmed(), port);
}

void LanTransferManager::startProbe(const QString &deviceId, const QString &host, quint16 port)
{
    m_probingPeers.insert(deviceId);
    m_connector->connectForProbe(deviceId, host, port);
}

void LanTransferManager::testConnection(const QString &deviceId)
{
    m_pendingTestDeviceId = deviceId;
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    if (!m_connector || peer.deviceId.isEmpty() || peer.lastKnownAddress.trimmed().isEmpty()) {
        m_pendingTestDeviceId.clear();
        emit connectionTestFinished(deviceId, false,
                                    tr("接続先アドレスがありません。[接続先を更新]してください。"));
        return;
    }
    if (m_probingPeers.contains(deviceId))
        return; // the running probe answers the test
    startProbe(deviceId, peer.lastKnownAddress.trimmed(), peer.port);
}

void LanTransferManager::probeCandidateAddress(const QString &deviceId, const QString &host, quint16 port)
{
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    if (peer.deviceId.isEmpty() || host.trimmed().isEmpty() || port == 0)
        return;
    if (peer.lastKnownAddress == host.trimmed() && peer.port == port) {
        openBrowseSession(deviceId); // nothing to move
        return;
    }
    if (!m_connector) {
        emit logLine(QStringLiteral("[LAN] Candidate address not checked, the LAN service is not running "
                                    "device=%1 host=%2 port=%3")
                         .arg(deviceId, host.trimmed())
                         .arg(port));
        emit candidateAddressChecked(deviceId, host.trimmed(), port, false);
        return;
    }
    if (m_probingPeers.contains(deviceId))
        return; // one probe per device at a time; the user can search again
    m_candidateAddresses.insert(deviceId, qMakePair(host.trimmed(), port));
    emit logLine(QStringLiteral("[LAN] Probing candidate address device=%1 host=%2 port=%3")
                     .arg(deviceId, host.trimmed())
                     .arg(port));
    startProbe(deviceId, host.trimmed(), port);
}

void LanTransferManager::reportProbeFinished(const QString &deviceId, bool success, const QString &detail)
{
    m_probingPeers.remove(deviceId);
    PeerRegistry *registry = PeerRegistry::instance();
    const bool candidate = m_candidateAddresses.contains(deviceId);
    const QPair<QString, quint16> address = m_candidateAddresses.take(deviceId);
    if (candidate) {
        // Only an authenticated answer from the device itself moves it.
        const bool accepted = success && registry->contains(deviceId);
        if (accepted) {
            registry->setLastKnownAddress(deviceId, address.first, address.second);
            emit logLine(QStringLiteral("[LAN] Candidate address confirmed device=%1 host=%2 port=%3")
                             .arg(deviceId, address.first)
                             .arg(address.second));
        } else {
            emit logLine(QStringLiteral("[LAN] Candidate address rejected device=%1 host=%2 port=%3")
                             .arg(deviceId, address.first)
                             .arg(address.second));
        }
        emit candidateAddressChecked(deviceId, address.first, address.second, accepted);
    }
    emit probeFinished(deviceId, success, detail);
    if (deviceId == m_pendingTestDeviceId) {
        if (candidate) {
            testConnection(deviceId); // the test waited; it tries the stored address now
        } else {
            m_pendingTestDeviceId.clear();
            emit connectionTestFinished(deviceId, success, detail);
        }
    }
    if (!success && !candidate && registry->contains(deviceId)
        && registry->peer(deviceId).availability != LanPeerAvailability::RepairNeeded)
        registry->setAvailability(deviceId, LanPeerAvailability::ProbeFailed);
    emit peersChanged();
    if (success) {
        emit logLine(QStringLiteral("[LAN] Probe succeeded device=%1").arg(deviceId));
        if (registry->contains(deviceId))
            openBrowseSession(deviceId);
    }
}

void LanTransferManager::removePeer(const QString &deviceId)
{
    closeBrowseSession(deviceId);
    PeerRegistry::instance()->remove(deviceId);
    LanSecretStore::removeSecret(deviceId);
    m_probingPeers.remove(deviceId);
    m_candidateAddresses.remove(deviceId);
    emit peersChanged();
}

void LanTransferManager::removeAllPeers()
{
    const QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    for (const LanPeerInfo &peer : peers)
        removePeer(peer.deviceId);
}

void LanTransferManager::completePairing(const QString &connectionId, bool accepted, bool persistentTrust)
{
    if (m_connector)
        m_connector->completePairing(connectionId, accepted, persistentTrust);
}

void LanTransferManager::respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                                        TransferDuplicatePolicy policy, bool verifyHash)
{
    if (m_connector)
        m_connector->respondToOffer(connectionId, accepted, destinationDir, policy, verifyHash);
}

void LanTransferManager::reportPairingFinished(bool success, const QString &message, const LanPeerInfo &peer)
{
    emit pairingFinished(success, message, peer);
    emit peersChanged();
    if (!success || peer.deviceId.isEmpty())
        return;
    emit logLine(QStringLiteral("[LAN] Pairing completed device=%1 peer=%2")
                     .arg(peer.deviceId, peer.displayName.isEmpty() ? peer.deviceId : peer.displayName));
}
