#pragma once

#include "lan/protocol/LanPeerInfo.h"

#include <QList>
#include <QMutex>

// The process-wide list of known (paired) LAN peers, in the registry's order.
// Readers get a copy taken under the lock, so any thread may ask. Until the
// LAN service fills it, it stays empty (tests set it).
class PeerRegistry
{
public:
    static PeerRegistry *instance();

    QList<LanPeerInfo> peers() const;
    void setPeers(const QList<LanPeerInfo> &peers);

private:
    PeerRegistry() = default;

    mutable QMutex m_mutex;
    QList<LanPeerInfo> m_peers;
};
