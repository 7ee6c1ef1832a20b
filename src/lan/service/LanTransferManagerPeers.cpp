// The peer half of the transfer manager: per-device runtime state, browse
// sessions shared by holders, probes, the auto-connect tick with its back-off,
// connection tests, pairing follow-up, broken trust and peer removal. All on
// the GUI thread; times come from the LAN clock.

#include "lan/service/LanTransferManager.h"

#include "lan/service/LanPeerConnector.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanLogFile.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanNetworkWorker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace {
constexpr qint64 kLanPeersReadyHoldMs = 30000;

QString lanPeersSafe(const QString &text)
{
    return LanLogFile::escapeControlCharacters(text);
}

QString lanPeersTr(const char *text)
{
    return QCoreApplication::translate("LanTransferManager", text);
}

bool lanPeersHasSecret(const QString &deviceId)
{
    QByteArray secret;
    const bool ok = LanSecretStore::loadSecret(deviceId, &secret) && !secret.isEmpty();
    secret.fill('\0');
    return ok;
}
} // namespace

void LanTransferManager::updatePeer(const LanPeerInfo &peer)
{
    if (peer.deviceId.isEmpty())
        return;
    PeerRegistry *registry = PeerRegistry::instance();
    const LanPeerInfo known = registry->peer(peer.deviceId);
    if (peer.sessionOnly && !known.deviceId.isEmpty() && !known.sessionOnly) {
        // The registry's merge never turns a stored peer into a session-only
        // one; the user's explicit choice does: out of the file, then back
        // into the list for this run (else it came back trusted, without a
        // secret, after a restart).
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

void LanTransferManager::setPeerAutoConnect(const QString &deviceId, bool enabled)
{
    PeerRegistry::instance()->setAutoConnect(deviceId, enabled);
    emit peersChanged();
}

void LanTransferManager::connectAndPair(const QString &host, quint16 port)
{
    if (m_connector) {
        m_connector->connectForPair(host.trimmed(), port);
        return;
    }
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "connectForPair", Qt::QueuedConnection, Q_ARG(QString, host.trimmed()),
                                  Q_ARG(quint16, port));
}

// ---- browse sessions and their holders ----------------------------------------

int LanTransferManager::browseHolderCount(const QString &deviceId) const
{
    return int(m_browseHolders.value(deviceId).size());
}

void LanTransferManager::openBrowseSession(const QString &deviceId, QObject *holder)
{
    if (holder) {
        m_browseHolders[deviceId].insert(holder);
        if (!m_holderWatches.contains(holder)) {
            m_holderWatches.insert(holder, connect(holder, &QObject::destroyed, this,
                                                   [this, holder] { releaseHolder(holder); }));
        }
    }
    openBrowseSession(deviceId);
}

void LanTransferManager::openBrowseSession(const QString &deviceId)
{
    PeerRegistry *registry = PeerRegistry::instance();
    const LanPeerInfo peer = registry->peer(deviceId);
    if (!m_worker || peer.deviceId.isEmpty() || peer.lastKnownAddress.isEmpty()) {
        emit browseDisconnected(deviceId, lanPeersTr("オフライン"));
        return;
    }
    if (peer.availability == LanPeerAvailability::RepairNeeded || !lanPeersHasSecret(deviceId)) {
        handleTrustMismatch(deviceId, lanPeerDisplayName(peer), peer.lastKnownAddress, peer.port,
                            QStringLiteral("not_paired"));
        emit browseDisconnected(deviceId, LanProtocol::userErrorMessage(QStringLiteral("not_paired")));
        return;
    }
    if (m_connectingPeers.contains(deviceId))
        return;
    const bool reconnect = m_reconnectPeers.contains(deviceId);
    if (!m_connectedPeers.contains(deviceId)) {
        m_connectingPeers.insert(deviceId);
        registry->setAvailability(deviceId, reconnect ? LanPeerAvailability::Reconnecting
                                                      : LanPeerAvailability::Connecting);
        emit peersChanged();
    }
    m_nextAutoConnectAtMs.remove(deviceId);
    if (reconnect) {
        emit logLine(QStringLiteral("[LAN] Reconnect started device=%1").arg(lanPeersSafe(deviceId)));
        emit logLine(QStringLiteral("[LAN] Opening new browse session device=%1 host=%2 port=%3")
                         .arg(lanPeersSafe(deviceId), LanPeerAddress::text(peer.lastKnownAddress),
                              QString::number(peer.port)));
    } else {
        emit logLine(QStringLiteral("[LAN] Opening browse session device=%1 peer=%2 host=%3 port=%4 session=browse")
                         .arg(lanPeersSafe(deviceId), lanPeersSafe(lanPeerDisplayName(peer)),
                              LanPeerAddress::text(peer.lastKnownAddress), QString::number(peer.port)));
    }
    QMetaObject::invokeMethod(m_worker, "connectForBrowse", Qt::QueuedConnection, Q_ARG(QString, deviceId),
                              Q_ARG(QString, peer.lastKnownAddress), Q_ARG(quint16, peer.port));
}

void LanTransferManager::closeBrowseSession(const QString &deviceId, QObject *holder)
{
    auto it = m_browseHolders.find(deviceId);
    if (it != m_browseHolders.end() && holder) {
        it->remove(holder);
        if (!it->isEmpty())
            return; // someone else still works with this peer
        m_browseHolders.erase(it);
    }
    closeBrowseSession(deviceId);
}

void LanTransferManager::closeBrowseSession(const QString &deviceId)
{
    if (!m_browseHolders.value(deviceId).isEmpty())
        return;
    closeBrowseSteps(deviceId);
}

void LanTransferManager::releaseHolder(QObject *holder)
{
    m_holderWatches.remove(holder);
    QStringList released;
    for (auto it = m_browseHolders.begin(); it != m_browseHolders.end();) {
        if (it->remove(holder) && it->isEmpty()) {
            released << it.key();
            it = m_browseHolders.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString &deviceId : released)
        closeBrowseSteps(deviceId);
}

void LanTransferManager::closeBrowseSteps(const QString &deviceId)
{
    m_connectedPeers.remove(deviceId);
    m_connectingPeers.remove(deviceId);
    PeerRegistry *registry = PeerRegistry::instance();
    if (registry->contains(deviceId)) {
        const LanPeerAvailability availability = registry->peer(deviceId).availability;
        if (availability == LanPeerAvailability::Ready || availability == LanPeerAvailability::Connecting
            || availability == LanPeerAvailability::Reconnecting) {
            registry->setAvailability(deviceId, LanPeerAvailability::Lost);
            emit peersChanged();
        }
    }
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "closeBrowse", Qt::QueuedConnection, Q_ARG(QString, deviceId));
}

void LanTransferManager::onBrowseReady(const QString &deviceId)
{
    const bool reconnect = m_reconnectPeers.contains(deviceId);
    m_connectedPeers.insert(deviceId);
    m_connectingPeers.remove(deviceId);
    m_probingPeers.remove(deviceId);
    m_reconnectPeers.remove(deviceId);
    m_autoConnectDelayMs.insert(deviceId, 2000);
    m_nextAutoConnectAtMs.insert(deviceId, LanClock::nowMs() + kLanPeersReadyHoldMs);
    PeerRegistry::instance()->setAvailability(deviceId, LanPeerAvailability::Ready);
    if (reconnect)
        emit logLine(QStringLiteral("[LAN] Reconnect succeeded device=%1").arg(lanPeersSafe(deviceId)));
    emit peersChanged();
    emit browseReady(deviceId);
}

void LanTransferManager::onBrowseDisconnected(const QString &deviceId, const QString &message)
{
    const bool wasConnected = m_connectedPeers.contains(deviceId);
    const bool wasReconnecting = m_reconnectPeers.contains(deviceId);
    PeerRegistry *registry = PeerRegistry::instance();
    const LanPeerAvailability availability = registry->peer(deviceId).availability;
    m_connectedPeers.remove(deviceId);
    m_connectingPeers.remove(deviceId);

    if (availability == LanPeerAvailability::Lost && !wasConnected) {
        emit browseDisconnected(deviceId, message);
        return;
    }
    if (availability != LanPeerAvailability::RepairNeeded && registry->contains(deviceId))
        registry->setAvailability(deviceId, wasConnected ? LanPeerAvailability::Lost : LanPeerAvailability::ProbeFailed);
    emit peersChanged();
    emit browseDisconnected(deviceId, message);

    const LanPeerInfo peer = registry->peer(deviceId);
    if (peer.autoConnect && !peer.deviceId.isEmpty()) {
        if (wasConnected || !wasReconnecting)
            noteReconnectRequested(deviceId);
        else
            emit logLine(QStringLiteral("[LAN] Reconnect failed device=%1").arg(lanPeersSafe(deviceId)));
        m_nextAutoConnectAtMs.insert(deviceId, LanClock::nowMs() + takeAutoConnectDelayMs(deviceId));
    } else if (wasReconnecting && !wasConnected) {
        emit logLine(QStringLiteral("[LAN] Reconnect failed device=%1").arg(lanPeersSafe(deviceId)));
    }
}

void LanTransferManager::noteReconnectRequested(const QString &deviceId)
{
    m_reconnectPeers.insert(deviceId);
    emit logLine(QStringLiteral("[LAN] Reconnect requested device=%1").arg(lanPeersSafe(deviceId)));
}

// ---- probes, auto-connect and connection tests ------------------------------------

int LanTransferManager::takeAutoConnectDelayMs(const QString &deviceId)
{
    const int stored = m_autoConnectDelayMs.value(deviceId, 0);
    if (stored <= 2000) {
        m_autoConnectDelayMs.insert(deviceId, 5000);
        return 2000;
    }
    if (stored <= 5000) {
        m_autoConnectDelayMs.insert(deviceId, 10000);
        return stored;
    }
    m_autoConnectDelayMs.insert(deviceId, 30000);
    return stored;
}

void LanTransferManager::tickAutoConnect()
{
    if (!LanSettings::isEnabled() || !isListening())
        return;
    const qint64 now = LanClock::nowMs();
    const QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    for (const LanPeerInfo &peer : peers) {
        const QString &id = peer.deviceId;
        if (!peer.autoConnect || !peer.trusted || peer.lastKnownAddress.isEmpty()
            || peer.availability == LanPeerAvailability::RepairNeeded)
            continue;
        if (m_connectedPeers.contains(id) || m_connectingPeers.contains(id) || m_probingPeers.contains(id))
            continue;
        if (m_nextAutoConnectAtMs.value(id, 0) > now)
            continue;
        if (!lanPeersHasSecret(id))
            continue;
        startProbe(id);
    }
}

void LanTransferManager::scheduleProbe(const QString &deviceId, int delayMs)
{
    QTimer::singleShot(qMax(delayMs, 2000), Qt::CoarseTimer, this, [this, deviceId] {
        const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
        if (peer.autoConnect && !m_connectedPeers.contains(deviceId))
            startProbe(deviceId);
    });
}

void LanTransferManager::testConnection(const QString &deviceId)
{
    m_pendingTestDeviceId = deviceId;
    m_nextAutoConnectAtMs.remove(deviceId);
    startProbe(deviceId);
}

void LanTransferManager::startProbe(const QString &deviceId)
{
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    const bool isTest = !m_pendingTestDeviceId.isEmpty() && m_pendingTestDeviceId == deviceId;
    const auto answerTest = [this, deviceId](bool success, const QString &message) {
        m_pendingTestDeviceId.clear();
        emit connectionTestFinished(deviceId, success, message);
    };
    if ((!m_worker && !m_connector) || peer.deviceId.isEmpty() || peer.lastKnownAddress.isEmpty()) {
        if (isTest)
            answerTest(false, lanPeersTr("接続先アドレスがありません。[接続先を更新]してください。"));
        return;
    }
    if (peer.availability == LanPeerAvailability::RepairNeeded && !isTest)
        return;
    if (m_connectedPeers.contains(deviceId)) {
        if (isTest)
            answerTest(true, lanPeersTr("接続済みです。"));
        return;
    }
    if (m_connectingPeers.contains(deviceId)) {
        if (isTest)
            answerTest(true, lanPeersTr("接続中です。"));
        return;
    }
    if (m_probingPeers.contains(deviceId))
        return;
    if (m_reconnectPeers.contains(deviceId))
        emit logLine(QStringLiteral("[LAN] Reconnect started device=%1").arg(lanPeersSafe(deviceId)));
    m_probingPeers.insert(deviceId);
    if (m_connector) {
        m_connector->connectForProbe(deviceId, peer.lastKnownAddress, peer.port);
        return;
    }
    QMetaObject::invokeMethod(m_worker, "connectForProbe", Qt::QueuedConnection, Q_ARG(QString, deviceId),
                              Q_ARG(QString, peer.lastKnownAddress), Q_ARG(quint16, peer.port));
}

void LanTransferManager::probeCandidateAddress(const QString &deviceId, const QString &host, quint16 port)
{
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    const QString address = host.trimmed();
    if (peer.deviceId.isEmpty() || address.isEmpty() || port == 0)
        return;
    if (LanPeerAddress::same(peer.lastKnownAddress, address) && peer.port == port) {
        openBrowseSession(deviceId); // nothing to move
        return;
    }
    if (!m_worker && !m_connector) {
        emit logLine(QStringLiteral("[LAN] Candidate address not checked, the LAN service is not running "
                                    "device=%1 host=%2 port=%3")
                         .arg(lanPeersSafe(deviceId), LanPeerAddress::text(address), QString::number(port)));
        emit candidateAddressChecked(deviceId, address, port, false);
        return;
    }
    if (m_probingPeers.contains(deviceId))
        return; // one probe per device at a time; the user can search again
    m_candidateAddresses.insert(deviceId, qMakePair(address, port));
    emit logLine(QStringLiteral("[LAN] Probing candidate address device=%1 host=%2 port=%3")
                     .arg(lanPeersSafe(deviceId), LanPeerAddress::text(address), QString::number(port)));
    m_probingPeers.insert(deviceId);
    if (m_connector) {
        m_connector->connectForProbe(deviceId, address, port);
        return;
    }
    QMetaObject::invokeMethod(m_worker, "connectForProbe", Qt::QueuedConnection, Q_ARG(QString, deviceId),
                              Q_ARG(QString, address), Q_ARG(quint16, port));
}

void LanTransferManager::reportProbeFinished(const QString &deviceId, bool success, const QString &detail)
{
    onProbeFinished(deviceId, success, detail);
}

void LanTransferManager::reportPairingFinished(bool success, const QString &message, const LanPeerInfo &peer)
{
    emit pairingFinished(success, message, peer);
    emit peersChanged();
    if (success && !peer.deviceId.isEmpty())
        emit logLine(QStringLiteral("[LAN] Pairing completed device=%1 peer=%2")
                         .arg(lanPeersSafe(peer.deviceId), lanPeersSafe(lanPeerDisplayName(peer))));
}

void LanTransferManager::onProbeFinished(const QString &deviceId, bool success, const QString &detail)
{
    m_probingPeers.remove(deviceId);
    PeerRegistry *registry = PeerRegistry::instance();
    if (m_candidateAddresses.contains(deviceId)) {
        // Only an authenticated answer from the device itself moves it.
        const QPair<QString, quint16> address = m_candidateAddresses.take(deviceId);
        const bool accepted = success && registry->contains(deviceId);
        if (accepted)
            registry->setLastKnownAddress(deviceId, address.first, address.second);
        emit logLine(QStringLiteral("[LAN] Candidate address %1 device=%2 host=%3 port=%4")
                         .arg(accepted ? QStringLiteral("confirmed") : QStringLiteral("rejected"), lanPeersSafe(deviceId),
                              LanPeerAddress::text(address.first), QString::number(address.second)));
        emit candidateAddressChecked(deviceId, address.first, address.second, accepted);
        if (!accepted) {
            emit probeFinished(deviceId, false, detail);
            if (!m_pendingTestDeviceId.isEmpty() && m_pendingTestDeviceId == deviceId)
                startProbe(deviceId); // the test waited; it tries the stored address now
            return;
        }
    }
    const LanPeerInfo peer = registry->peer(deviceId);
    const bool isTest = !m_pendingTestDeviceId.isEmpty() && m_pendingTestDeviceId == deviceId;
    const qint64 now = LanClock::nowMs();

    if (!success && peer.availability == LanPeerAvailability::RepairNeeded) {
        emit peersChanged();
        emit probeFinished(deviceId, false, detail);
        if (isTest) {
            m_pendingTestDeviceId.clear();
            emit connectionTestFinished(deviceId, false, detail);
        }
        m_nextAutoConnectAtMs.insert(deviceId, now + kLanPeersReadyHoldMs);
        return;
    }
    emit probeFinished(deviceId, success, detail);
    if (isTest) {
        m_pendingTestDeviceId.clear();
        emit connectionTestFinished(deviceId, success, detail);
    }
    if (success) {
        emit logLine(QStringLiteral("[LAN] Probe succeeded device=%1").arg(lanPeersSafe(deviceId)));
        emit peersChanged();
        if (m_connectedPeers.contains(deviceId) || m_connectingPeers.contains(deviceId))
            m_nextAutoConnectAtMs.insert(deviceId, now + kLanPeersReadyHoldMs);
        else
            openBrowseSession(deviceId);
        return;
    }
    if (registry->contains(deviceId))
        registry->setAvailability(deviceId, LanPeerAvailability::ProbeFailed);
    emit peersChanged();
    if (m_reconnectPeers.contains(deviceId))
        emit logLine(QStringLiteral("[LAN] Reconnect failed device=%1").arg(lanPeersSafe(deviceId)));
    m_nextAutoConnectAtMs.insert(deviceId, now + takeAutoConnectDelayMs(deviceId));
}

// ---- trust, pairing and removal ---------------------------------------------------

void LanTransferManager::handleTrustMismatch(const QString &deviceId, const QString &peerName, const QString &host,
                                             quint16 port, const QString &reason)
{
    PeerRegistry *registry = PeerRegistry::instance();
    if (!deviceId.isEmpty() && registry->contains(deviceId)) {
        registry->setAvailability(deviceId, LanPeerAvailability::RepairNeeded);
        emit peersChanged();
    }
    if ((!m_pendingTestDeviceId.isEmpty() && deviceId == m_pendingTestDeviceId) || m_probingPeers.contains(deviceId))
        return;
    emit rePairingNeeded(deviceId, peerName, host, port, reason);
}

void LanTransferManager::onPairingFinished(bool success, const QString &message, const LanPeerInfo &peer)
{
    emit pairingFinished(success, message, peer);
    emit peersChanged();
    if (!success || peer.deviceId.isEmpty())
        return;
    emit logLine(QStringLiteral("[LAN] Pairing completed device=%1 peer=%2")
                     .arg(lanPeersSafe(peer.deviceId), lanPeersSafe(lanPeerDisplayName(peer))));
    if (PeerRegistry::instance()->contains(peer.deviceId) && lanPeersHasSecret(peer.deviceId)
        && !peer.lastKnownAddress.trimmed().isEmpty()) {
        openBrowseSession(peer.deviceId);
    } else {
        emit logLine(QStringLiteral("[LAN] Browse session was not opened because saved peer information is incomplete device=%1")
                         .arg(lanPeersSafe(peer.deviceId)));
    }
}

void LanTransferManager::removePeer(const QString &deviceId)
{
    // Removing a peer ends its session whoever still holds it.
    m_browseHolders.remove(deviceId);
    closeBrowseSteps(deviceId);
    PeerRegistry::instance()->remove(deviceId);
    LanSecretStore::removeSecret(deviceId);
    m_autoConnectDelayMs.remove(deviceId);
    m_nextAutoConnectAtMs.remove(deviceId);
    m_probingPeers.remove(deviceId);
    emit peersChanged();
}

void LanTransferManager::removeAllPeers()
{
    const QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    for (const LanPeerInfo &peer : peers)
        removePeer(peer.deviceId);
}
