#include "lan/service/LanDiscoverySelection.h"

#include "lan/protocol/PeerRegistry.h"

#include <QHostAddress>

LanDiscoverySelection selectionForDiscoveredDevice(const LanDiscoveryProtocol::LanDiscoveredDevice &device)
{
    LanDiscoverySelection selection;
    if (!device.compatible || device.deviceId.isEmpty() || device.address.isEmpty() || device.tcpPort == 0)
        return selection;
    QHostAddress address;
    if (!address.setAddress(device.address) || address.isNull() || address.isLoopback()
        || address.protocol() != QAbstractSocket::IPv4Protocol)
        return selection;
    selection.address = device.address;
    selection.port = device.tcpPort;
    selection.deviceId = device.deviceId;
    selection.kind = PeerRegistry::instance()->contains(device.deviceId) ? LanDiscoverySelection::ConnectPaired
                                                                         : LanDiscoverySelection::PairNew;
    return selection;
}
