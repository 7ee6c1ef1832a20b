#pragma once

#include "lan/service/LanDiscoveryProtocol.h"

#include <QString>

// What can be done with one device found by a search. Nothing here creates
// trust: PairNew still needs the pairing with its confirmation code, and
// ConnectPaired only names a candidate address for a device id the user
// already trusts.
struct LanDiscoverySelection
{
    enum Kind : int {
        None = 0,          // incompatible, or no usable id, port or IPv4 address
        PairNew = 1,       // no registered peer has this device id
        ConnectPaired = 2, // a registered peer has this device id
    };
    Kind kind = None;
    QString address;
    quint16 port = 0;
    QString deviceId;
};

LanDiscoverySelection selectionForDiscoveredDevice(const LanDiscoveryProtocol::LanDiscoveredDevice &device);
