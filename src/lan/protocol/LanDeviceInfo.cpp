#include "lan/protocol/LanDeviceInfo.h"

#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSettings.h"

#include <QCoreApplication>
#include "lan/protocol/LanWireNumber.h"

#include <QJsonValue>

namespace {
quint16 lanDeviceInfoLow16(const QJsonValue &value, quint16 fallback)
{
    qint64 number = 0;
    if (!value.isDouble() || !LanWireNumber::fromDouble(value.toDouble(), &number))
        return fallback;
    return quint16(quint64(number) & 0xFFFFu);
}
} // namespace

LanDeviceInfo LanDeviceInfo::local()
{
    LanDeviceInfo info;
    info.deviceId = LanSettings::deviceId();
    info.deviceName = LanSettings::deviceName();
    info.appVersion = QCoreApplication::applicationVersion();
    info.protocolVersion = quint16(LanProtocol::ProtocolVersion);
    info.platform = QStringLiteral("linux");
    info.listenPort = LanSettings::port();
    return info;
}

QJsonObject LanDeviceInfo::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("deviceId"), deviceId);
    o.insert(QStringLiteral("deviceName"), deviceName);
    o.insert(QStringLiteral("appVersion"), appVersion);
    o.insert(QStringLiteral("protocolVersion"), int(protocolVersion));
    o.insert(QStringLiteral("platform"), platform);
    o.insert(QStringLiteral("listenPort"), int(listenPort));
    return o;
}

LanDeviceInfo LanDeviceInfo::fromJson(const QJsonObject &object)
{
    LanDeviceInfo info;
    info.deviceId = object.value(QStringLiteral("deviceId")).toString();
    info.deviceName = object.value(QStringLiteral("deviceName")).toString();
    info.appVersion = object.value(QStringLiteral("appVersion")).toString();
    info.protocolVersion = lanDeviceInfoLow16(object.value(QStringLiteral("protocolVersion")), 2);
    info.platform = object.value(QStringLiteral("platform")).toString();
    info.listenPort = lanDeviceInfoLow16(object.value(QStringLiteral("listenPort")), 45820);
    return info;
}
