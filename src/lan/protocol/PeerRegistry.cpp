#include "lan/protocol/PeerRegistry.h"

#include <QMutexLocker>

PeerRegistry *PeerRegistry::instance()
{
    static PeerRegistry registry;
    return &registry;
}

QList<LanPeerInfo> PeerRegistry::peers() const
{
    QMutexLocker lock(&m_mutex);
    return m_peers;
}

void PeerRegistry::setPeers(const QList<LanPeerInfo> &peers)
{
    QMutexLocker lock(&m_mutex);
    m_peers = peers;
}
