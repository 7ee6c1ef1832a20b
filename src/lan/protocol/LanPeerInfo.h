#pragma once

#include "lan/protocol/LanPeerAvailability.h"

#include <QMetaType>
#include <QString>

// A known (paired) LAN peer as the user interface sees it. Every text here
// comes from the peer and is untrusted.
struct LanPeerInfo
{
    QString deviceId;
    QString displayName;
    QString appVersion;
    quint16 protocolVersion = 0;
    LanPeerAvailability availability = LanPeerAvailability::Paired;
};
Q_DECLARE_METATYPE(LanPeerInfo)
