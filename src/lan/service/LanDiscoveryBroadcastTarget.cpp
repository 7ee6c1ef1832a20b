#include "lan/service/LanDiscoveryBroadcastTarget.h"

#include <QSet>

QList<LanDiscoveryInterface> lanDiscoverySystemInterfaces()
{
    QList<LanDiscoveryInterface> interfaces;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &system : all) {
        LanDiscoveryInterface item;
        item.humanReadableName = system.humanReadableName();
        item.flags = system.flags();
        const QList<QNetworkAddressEntry> entries = system.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            item.entries.append(qMakePair(entry.ip(), entry.broadcast()));
        interfaces.append(item);
    }
    return interfaces;
}

QList<LanDiscoveryBroadcastTarget> lanDiscoveryBroadcastTargets(const QList<LanDiscoveryInterface> &interfaces)
{
    QList<LanDiscoveryBroadcastTarget> targets;
    QSet<QString> taken;
    const QNetworkInterface::InterfaceFlags wanted =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
    for (const LanDiscoveryInterface &item : interfaces) {
        if ((item.flags & wanted) != wanted || item.flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const auto &entry : item.entries) {
            const QHostAddress &ip = entry.first;
            const QHostAddress &broadcast = entry.second;
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            if (broadcast.isNull() || broadcast.protocol() != QAbstractSocket::IPv4Protocol || broadcast.isLoopback())
                continue;
            const QString text = broadcast.toString();
            if (text.isEmpty() || taken.contains(text))
                continue;
            taken.insert(text);
            targets.append({item.humanReadableName, text});
        }
    }
    const QString limited = QHostAddress(QHostAddress::Broadcast).toString();
    if (!taken.contains(limited))
        targets.append({QStringLiteral("limited-broadcast"), limited});
    return targets;
}

QList<LanDiscoveryBroadcastTarget> lanDiscoveryBroadcastTargets()
{
    return lanDiscoveryBroadcastTargets(lanDiscoverySystemInterfaces());
}
