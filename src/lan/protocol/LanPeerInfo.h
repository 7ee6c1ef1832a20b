#pragma once

#include "lan/protocol/LanPeerAvailability.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

// A known LAN peer. Every text here comes from the peer and is untrusted.
struct LanPeerInfo
{
    QString deviceId;         // the registry's key, compared exactly
    QString displayName;
    QString lastKnownAddress;
    quint16 port = 45820;
    bool trusted = false;     // a pairing has been completed
    bool autoConnect = true;
    bool sessionOnly = false; // trusted for this run only; never written to peers.json
    QDateTime lastSeen;       // invalid: never seen
    QString appVersion;
    quint16 protocolVersion = 1;
    QString platform;
    LanPeerAvailability availability = LanPeerAvailability::Paired; // never stored

    // "lastSeen" in UTC, whole seconds, suffix Z; empty when never seen.
    QJsonObject toJson() const;
    // Never fails; availability is 0, a missing "protocolVersion" reads as 2.
    static LanPeerInfo fromJson(const QJsonObject &object);
};
Q_DECLARE_METATYPE(LanPeerInfo)
