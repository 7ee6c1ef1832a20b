#include "lan/service/LanDiscoveryProtocol.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtDebug>

#include <cmath>
#include <optional>

namespace LanDiscoveryProtocol {

namespace {

const QString kDiscoveryService = QStringLiteral("Pelmora");
const QString kDiscoverMessage = QStringLiteral("discover");
const QString kDiscoverResponseMessage = QStringLiteral("discover_response");

bool lanDiscoveryIsLetterOrNumber(QChar c)
{
    if (c.isSurrogate())
        return false;
    return c.isLetterOrNumber();
}

QString sanitizeRequestId(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 8 || trimmed.size() > 64)
        return QString();
    for (QChar c : trimmed) {
        if (!lanDiscoveryIsLetterOrNumber(c) && c != QLatin1Char('-'))
            return QString();
    }
    return trimmed;
}

QString sanitizeDeviceId(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 128)
        return QString();
    for (QChar c : trimmed) {
        if (!lanDiscoveryIsLetterOrNumber(c) && c != QLatin1Char('-') && c != QLatin1Char('.')
            && c != QLatin1Char('_'))
            return QString();
    }
    return trimmed;
}

QString sanitizeDeviceName(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString out;
    out.reserve(qMin<qsizetype>(trimmed.size(), 128));
    for (QChar c : trimmed) {
        if (out.size() >= 128)
            break;
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        out.append(c);
    }
    return out.trimmed();
}

QString sanitizeToken(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString out;
    for (QChar c : trimmed) {
        if (out.size() >= 32)
            break;
        if (lanDiscoveryIsLetterOrNumber(c) || c == QLatin1Char('-') || c == QLatin1Char('_'))
            out.append(c.toLower());
    }
    return out.isEmpty() ? QStringLiteral("unknown") : out;
}

QString limitedString(const QJsonValue &value, int maxLength)
{
    if (!value.isString())
        return QString();
    const QString text = value.toString();
    if (text.isEmpty() || text.size() > maxLength)
        return QString();
    return text;
}

// A JSON number that is a whole number in [minimum, maximum].
std::optional<int> lanDiscoveryWholeNumber(const QJsonValue &value, int minimum, int maximum)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number)
        return std::nullopt;
    if (number < minimum || number > maximum)
        return std::nullopt;
    return int(number);
}

std::optional<int> readDiscoveryVersion(const QJsonObject &object)
{
    const bool hasDiscovery = object.contains(QStringLiteral("discoveryVersion"));
    const bool hasVersion = object.contains(QStringLiteral("version"));
    if (!hasDiscovery && !hasVersion)
        return std::nullopt;
    std::optional<int> discovery;
    std::optional<int> version;
    if (hasDiscovery) {
        discovery = lanDiscoveryWholeNumber(object.value(QStringLiteral("discoveryVersion")), 0, 1000);
        if (!discovery)
            return std::nullopt;
    }
    if (hasVersion) {
        version = lanDiscoveryWholeNumber(object.value(QStringLiteral("version")), 0, 1000);
        if (!version)
            return std::nullopt;
    }
    if (discovery && version && *discovery != *version)
        return std::nullopt;
    return discovery ? discovery : version;
}

bool serviceAndMessage(const QJsonObject &object, const QString &message)
{
    return object.value(QStringLiteral("service")).toString() == kDiscoveryService
        && object.value(QStringLiteral("message")).toString() == message;
}

std::optional<QJsonObject> lanDiscoveryObject(const QByteArray &datagram)
{
    if (datagram.isEmpty() || datagram.size() > MaxDatagramBytes)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(datagram, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QByteArray buildDiscoverRequest(const QString &requestId)
{
    const QString id = sanitizeRequestId(requestId);
    if (id.isEmpty())
        return QByteArray();
    QJsonObject object;
    object.insert(QStringLiteral("service"), kDiscoveryService);
    object.insert(QStringLiteral("message"), kDiscoverMessage);
    object.insert(QStringLiteral("version"), DiscoveryVersion);
    object.insert(QStringLiteral("discoveryVersion"), DiscoveryVersion);
    object.insert(QStringLiteral("requestId"), id);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray buildDiscoverResponse(const QString &requestId, const QString &deviceId,
                                 const QString &deviceName, const QString &deviceType,
                                 const QString &platform, quint16 tcpPort, int protocolVersion)
{
    const QString id = sanitizeRequestId(requestId);
    const QString device = sanitizeDeviceId(deviceId);
    QString name = sanitizeDeviceName(deviceName);
    if (name.isEmpty())
        name = kDiscoveryService;
    if (id.isEmpty() || device.isEmpty() || tcpPort == 0)
        return QByteArray();
    QJsonObject object;
    object.insert(QStringLiteral("service"), kDiscoveryService);
    object.insert(QStringLiteral("message"), kDiscoverResponseMessage);
    object.insert(QStringLiteral("version"), DiscoveryVersion);
    object.insert(QStringLiteral("discoveryVersion"), DiscoveryVersion);
    object.insert(QStringLiteral("requestId"), id);
    object.insert(QStringLiteral("deviceId"), device);
    object.insert(QStringLiteral("deviceName"), name);
    object.insert(QStringLiteral("deviceType"), sanitizeToken(deviceType));
    object.insert(QStringLiteral("platform"), sanitizeToken(platform));
    object.insert(QStringLiteral("tcpPort"), int(tcpPort));
    object.insert(QStringLiteral("protocolVersion"), protocolVersion);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

DiscoverRequest parseDiscoverRequest(const QByteArray &datagram)
{
    const std::optional<QJsonObject> object = lanDiscoveryObject(datagram);
    if (!object || !serviceAndMessage(*object, kDiscoverMessage))
        return {};
    const std::optional<int> version = readDiscoveryVersion(*object);
    if (!version)
        return {};
    const QString id = sanitizeRequestId(limitedString(object->value(QStringLiteral("requestId")), 64));
    if (id.isEmpty() || *version != DiscoveryVersion)
        return {};
    DiscoverRequest request;
    request.valid = true;
    request.discoveryVersion = DiscoveryVersion;
    request.requestId = id;
    return request;
}

LanDiscoveredDevice parseDiscoverResponse(const QByteArray &datagram)
{
    const std::optional<QJsonObject> object = lanDiscoveryObject(datagram);
    if (!object || !serviceAndMessage(*object, kDiscoverResponseMessage))
        return {};
    const std::optional<int> version = readDiscoveryVersion(*object);
    if (!version)
        return {};
    const std::optional<int> protocol = lanDiscoveryWholeNumber(object->value(QStringLiteral("protocolVersion")), 0, 1000);
    if (!protocol)
        return {};
    const std::optional<int> port = lanDiscoveryWholeNumber(object->value(QStringLiteral("tcpPort")), 1, 65535);
    if (!port)
        return {};
    const QString id = sanitizeRequestId(limitedString(object->value(QStringLiteral("requestId")), 64));
    const QString device = sanitizeDeviceId(limitedString(object->value(QStringLiteral("deviceId")), 128));
    const QString name = sanitizeDeviceName(limitedString(object->value(QStringLiteral("deviceName")), 128));
    if (id.isEmpty() || device.isEmpty() || name.isEmpty())
        return {};
    const QJsonValue type = object->value(QStringLiteral("deviceType"));
    const QJsonValue platform = object->value(QStringLiteral("platform"));
    if (!type.isString() || !platform.isString())
        return {};
    LanDiscoveredDevice found;
    found.requestId = id;
    found.deviceId = device;
    found.deviceName = name;
    found.deviceType = sanitizeToken(type.toString());
    found.platform = sanitizeToken(platform.toString());
    found.tcpPort = quint16(*port);
    found.discoveryVersion = *version;
    found.protocolVersion = *protocol;
    found.compatible = *protocol == 3 && *version == DiscoveryVersion;
    found.receivedAt = QDateTime::currentDateTimeUtc();
    return found;
}

QString senderIpv4Address(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString();
    bool ok = false;
    const quint32 ipv4 = address.toIPv4Address(&ok);
    if (!ok)
        return QString();
    return QHostAddress(ipv4).toString();
}

bool isLocalNetworkSender(const QHostAddress &address)
{
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    if (!ok)
        return false;
    const auto inNet = [ip](quint32 network, int bits) {
        const quint32 mask = bits == 0 ? 0 : ~quint32(0) << (32 - bits);
        return (ip & mask) == network;
    };
    return inNet(0x7F000000u, 8)      // 127.0.0.0/8
        || inNet(0x0A000000u, 8)      // 10.0.0.0/8
        || inNet(0xAC100000u, 12)     // 172.16.0.0/12
        || inNet(0xC0A80000u, 16)     // 192.168.0.0/16
        || inNet(0xA9FE0000u, 16);    // 169.254.0.0/16
}

void logLanDiscovery(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    qInfo().noquote() << trimmed;
}

} // namespace LanDiscoveryProtocol
