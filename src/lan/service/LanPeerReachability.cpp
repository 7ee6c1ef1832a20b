#include "lan/service/LanPeerReachability.h"

#include "lan/protocol/LanLogFile.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/PeerRegistry.h"

#include <QCoreApplication>

namespace {
// The attempt went to the address the registry knows the device by, in
// whichever form it was given.
bool lanReachabilityAtKnownAddress(const LanPeerInfo &peer, const QString &host, quint16 port)
{
    return !peer.deviceId.isEmpty() && LanPeerAddress::same(peer.lastKnownAddress, host) && peer.port == port;
}
} // namespace

QString LanPeerReachability::logName(const LanPeerInfo &peer)
{
    const QString name = peer.displayName.trimmed();
    if (!name.isEmpty())
        return LanLogFile::escapeControlCharacters(name);
    if (!peer.lastKnownAddress.trimmed().isEmpty())
        return LanPeerAddress::text(peer.lastKnownAddress);
    return LanLogFile::escapeControlCharacters(peer.deviceId);
}

QString LanPeerReachability::noteConnectFailed(const QString &deviceId, const QString &host, quint16 port)
{
    if (deviceId.isEmpty())
        return QString();
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    if (peer.deviceId.isEmpty()) {
        m_unreachable.remove(deviceId); // forgotten meanwhile
        return QString();
    }
    if (!lanReachabilityAtKnownAddress(peer, host, port) || m_unreachable.contains(deviceId))
        return QString();
    m_unreachable.insert(deviceId);
    return QCoreApplication::translate("LanPeerReachability",
                                       "%1 に接続できません。相手がオフラインか、IPが変わっている可能性があります。")
        .arg(logName(peer));
}

QString LanPeerReachability::noteConnected(const QString &deviceId, const QString &host, quint16 port)
{
    if (deviceId.isEmpty())
        return QString();
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    if (!peer.deviceId.isEmpty() && !lanReachabilityAtKnownAddress(peer, host, port))
        return QString();
    return noteReached(peer, deviceId);
}

QString LanPeerReachability::noteProven(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return QString();
    return noteReached(PeerRegistry::instance()->peer(deviceId), deviceId);
}

QString LanPeerReachability::noteReached(const LanPeerInfo &peer, const QString &deviceId)
{
    if (!m_unreachable.remove(deviceId) || peer.deviceId.isEmpty())
        return QString();
    return QCoreApplication::translate("LanPeerReachability", "%1 に再び接続できるようになりました。").arg(logName(peer));
}
