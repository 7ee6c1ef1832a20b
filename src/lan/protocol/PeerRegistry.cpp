#include "lan/protocol/PeerRegistry.h"

#include "app/JsonFileIO.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {
// The peer with its address in the one form the registry holds.
LanPeerInfo peerRegistryHeld(LanPeerInfo peer)
{
    peer.lastKnownAddress = LanPeerAddress::normalized(peer.lastKnownAddress);
    return peer;
}
} // namespace

PeerRegistry *PeerRegistry::instance()
{
    static PeerRegistry registry;
    return &registry;
}

int PeerRegistry::indexOfLocked(const QString &deviceId) const
{
    for (int i = 0; i < m_peers.size(); ++i) {
        if (m_peers.at(i).deviceId == deviceId)
            return i;
    }
    return -1;
}

void PeerRegistry::load()
{
    const JsonFileIO::LoadResult result = JsonFileIO::load(LanSettings::peersFilePath(), JsonFileIO::Root::Any);
    QJsonArray array;
    if (result.ok()) {
        if (result.document.isArray())
            array = result.document.array();
        else
            array = result.document.object().value(QStringLiteral("peers")).toArray();
    }
    QList<LanPeerInfo> loaded;
    for (const QJsonValue &value : std::as_const(array)) {
        const LanPeerInfo peer = LanPeerInfo::fromJson(value.toObject());
        if (!peer.deviceId.isEmpty())
            loaded.append(peerRegistryHeld(peer));
    }
    QMutexLocker lock(&m_mutex);
    m_peers = loaded;
}

bool PeerRegistry::save() const
{
    QMutexLocker saveLock(&m_saveMutex);
    QList<LanPeerInfo> copy;
    {
        QMutexLocker lock(&m_mutex);
        copy = m_peers;
    }
    QJsonArray array;
    for (const LanPeerInfo &peer : std::as_const(copy)) {
        if (!peer.sessionOnly)
            array.append(peer.toJson());
    }
    QJsonObject root;
    root.insert(QStringLiteral("peers"), array);
    return JsonFileIO::save(LanSettings::peersFilePath(), QJsonDocument(root), nullptr, QJsonDocument::Indented);
}

QList<LanPeerInfo> PeerRegistry::peers() const
{
    QMutexLocker lock(&m_mutex);
    return m_peers;
}

LanPeerInfo PeerRegistry::peer(const QString &deviceId) const
{
    QMutexLocker lock(&m_mutex);
    const int i = indexOfLocked(deviceId);
    return i < 0 ? LanPeerInfo() : m_peers.at(i);
}

bool PeerRegistry::contains(const QString &deviceId) const
{
    QMutexLocker lock(&m_mutex);
    return indexOfLocked(deviceId) >= 0;
}

void PeerRegistry::upsert(const LanPeerInfo &peer)
{
    if (peer.deviceId.isEmpty())
        return;
    bool persist = false;
    {
        QMutexLocker lock(&m_mutex);
        const int i = indexOfLocked(peer.deviceId);
        if (i < 0) {
            m_peers.append(peerRegistryHeld(peer));
            persist = !peer.sessionOnly;
        } else {
            LanPeerInfo &known = m_peers[i];
            if (!peer.displayName.trimmed().isEmpty())
                known.displayName = peer.displayName.trimmed();
            const QString address = LanPeerAddress::normalized(peer.lastKnownAddress);
            if (!address.isEmpty())
                known.lastKnownAddress = address;
            if (peer.port != 0)
                known.port = peer.port;
            if (peer.protocolVersion != 0)
                known.protocolVersion = peer.protocolVersion;
            if (peer.trusted)
                known.trusted = true;
            known.autoConnect = peer.autoConnect;
            if (!peer.sessionOnly)
                known.sessionOnly = false;
            if (peer.lastSeen.isValid())
                known.lastSeen = peer.lastSeen;
            if (!peer.appVersion.trimmed().isEmpty())
                known.appVersion = peer.appVersion;
            if (!peer.platform.trimmed().isEmpty())
                known.platform = peer.platform;
            if (peer.availability != LanPeerAvailability::Paired)
                known.availability = peer.availability;
            persist = !known.sessionOnly;
        }
    }
    if (persist)
        save();
}

bool PeerRegistry::remove(const QString &deviceId)
{
    bool persist = false;
    {
        QMutexLocker lock(&m_mutex);
        const int i = indexOfLocked(deviceId);
        if (i < 0)
            return false;
        persist = !m_peers.at(i).sessionOnly;
        m_peers.removeAt(i);
    }
    // A session-only peer was never in the file: nothing there to change.
    if (persist)
        save();
    return true;
}

void PeerRegistry::setAvailability(const QString &deviceId, LanPeerAvailability availability)
{
    QMutexLocker lock(&m_mutex);
    const int i = indexOfLocked(deviceId);
    if (i >= 0)
        m_peers[i].availability = availability;
}

void PeerRegistry::setLastKnownAddress(const QString &deviceId, const QString &address, quint16 port)
{
    bool persist = false;
    {
        QMutexLocker lock(&m_mutex);
        const int i = indexOfLocked(deviceId);
        if (i < 0)
            return;
        LanPeerInfo &known = m_peers[i];
        known.lastKnownAddress = LanPeerAddress::normalized(address);
        known.port = port;
        known.lastSeen = QDateTime::currentDateTime();
        persist = !known.sessionOnly;
    }
    if (persist)
        save();
}

void PeerRegistry::setAutoConnect(const QString &deviceId, bool autoConnect)
{
    bool persist = false;
    {
        QMutexLocker lock(&m_mutex);
        const int i = indexOfLocked(deviceId);
        if (i < 0)
            return;
        m_peers[i].autoConnect = autoConnect;
        persist = !m_peers.at(i).sessionOnly;
    }
    if (persist)
        save();
}

void PeerRegistry::discardSessionOnly()
{
    QMutexLocker lock(&m_mutex);
    m_peers.removeIf([](const LanPeerInfo &peer) { return peer.sessionOnly; });
}

void PeerRegistry::setPeers(const QList<LanPeerInfo> &peers)
{
    QList<LanPeerInfo> held;
    held.reserve(peers.size());
    for (const LanPeerInfo &peer : peers)
        held.append(peerRegistryHeld(peer));
    QMutexLocker lock(&m_mutex);
    m_peers = held;
}
