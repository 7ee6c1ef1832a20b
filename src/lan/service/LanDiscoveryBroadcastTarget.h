#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QPair>
#include <QString>

// One destination of a discovery search: an IPv4 broadcast address and the
// interface that named it ("limited-broadcast" for 255.255.255.255).
struct LanDiscoveryBroadcastTarget
{
    QString interfaceName;
    QString broadcastAddress;
};

// What the broadcast targets are computed from: one network interface as the
// system reports it. A plain value so tests can hand in fixture lists.
struct LanDiscoveryInterface
{
    QString humanReadableName;
    QNetworkInterface::InterfaceFlags flags;
    // (ip, broadcast) of every address entry, in the system's order.
    QList<QPair<QHostAddress, QHostAddress>> entries;
};

// The system's interfaces in the system's order.
QList<LanDiscoveryInterface> lanDiscoverySystemInterfaces();
// One target per distinct IPv4 broadcast address of the interfaces that are
// up, running, broadcast-capable and not loopback, the first interface
// naming it; then 255.255.255.255 unless an interface reported it. Never
// empty.
QList<LanDiscoveryBroadcastTarget> lanDiscoveryBroadcastTargets(const QList<LanDiscoveryInterface> &interfaces);
QList<LanDiscoveryBroadcastTarget> lanDiscoveryBroadcastTargets();
