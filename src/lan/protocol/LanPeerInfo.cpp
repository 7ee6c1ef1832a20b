#include "lan/protocol/LanPeerInfo.h"

#include "lan/protocol/LanWireNumber.h"

#include <QJsonValue>
#include <QTimeZone>

namespace {
quint16 lanPeerInfoLow16(const QJsonValue &value, quint16 fallback)
{
    qint64 number = 0;
    if (!value.isDouble() || !LanWireNumber::fromDouble(value.toDouble(), &number))
        return fallback;
    return quint16(quint64(number) & 0xFFFFu);
}

bool lanPeerInfoBool(const QJsonValue &value, bool fallback)
{
    return value.isBool() ? value.toBool() : fallback;
}
} // namespace

QJsonObject LanPeerInfo::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("deviceId"), deviceId);
    o.insert(QStringLiteral("displayName"), displayName);
    o.insert(QStringLiteral("lastKnownAddress"), lastKnownAddress);
    o.insert(QStringLiteral("port"), int(port));
    o.insert(QStringLiteral("trusted"), trusted);
    o.insert(QStringLiteral("autoConnect"), autoConnect);
    o.insert(QStringLiteral("sessionOnly"), sessionOnly);
    QString seen;
    if (lastSeen.isValid()) {
        QDateTime utc = lastSeen.toUTC();
        utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
        seen = utc.toString(Qt::ISODate);
        if (!seen.endsWith(QLatin1Char('Z')))
            seen += QLatin1Char('Z');
    }
    o.insert(QStringLiteral("lastSeen"), seen);
    o.insert(QStringLiteral("appVersion"), appVersion);
    o.insert(QStringLiteral("protocolVersion"), int(protocolVersion));
    o.insert(QStringLiteral("platform"), platform);
    return o;
}

LanPeerInfo LanPeerInfo::fromJson(const QJsonObject &object)
{
    LanPeerInfo peer;
    peer.deviceId = object.value(QStringLiteral("deviceId")).toString();
    peer.displayName = object.value(QStringLiteral("displayName")).toString();
    peer.lastKnownAddress = object.value(QStringLiteral("lastKnownAddress")).toString();
    peer.port = lanPeerInfoLow16(object.value(QStringLiteral("port")), 45820);
    peer.trusted = lanPeerInfoBool(object.value(QStringLiteral("trusted")), false);
    peer.autoConnect = lanPeerInfoBool(object.value(QStringLiteral("autoConnect")), true);
    peer.sessionOnly = lanPeerInfoBool(object.value(QStringLiteral("sessionOnly")), false);
    const QString seen = object.value(QStringLiteral("lastSeen")).toString();
    if (!seen.isEmpty()) {
        const QDateTime parsed = QDateTime::fromString(seen, Qt::ISODateWithMs);
        if (parsed.isValid())
            peer.lastSeen = parsed.toLocalTime();
    }
    peer.appVersion = object.value(QStringLiteral("appVersion")).toString();
    peer.protocolVersion = lanPeerInfoLow16(object.value(QStringLiteral("protocolVersion")), 2);
    peer.platform = object.value(QStringLiteral("platform")).toString();
    return peer;
}
