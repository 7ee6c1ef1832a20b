#include "lan/service/LanDiscoveryProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtGlobal>

#include <cmath>

namespace LanDiscoveryProtocol {
namespace {

const QString kDiscoveryService = QStringLiteral("Pelmora");
const QString kDiscoverMessage = QStringLiteral("discover");
const QString kDiscoverResponseMessage = QStringLiteral("discover_response");

bool lanDiscoveryLetterOrNumber(QChar c)
{
    switch (c.category()) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return !c.isSurrogate();
    default:
        return false;
    }
}

QString sanitizeRequestId(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.size() < 8 || trimmed.size() > 64)
        return QString();
    for (const QChar c : trimmed) {
        if (!lanDiscoveryLetterOrNumber(c) && c != QLatin1Char('-'))
            return QString();
    }
    return trimmed;
}

QString sanitizeDeviceId(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 128)
        return QString();
    for (const QChar c : trimmed) {
        if (!lanDiscoveryLetterOrNumber(c) && c != QLatin1Char('-') && c != QLatin1Char('.') && c != QLatin1Char('_'))
            return QString();
    }
    return trimmed;
}

QString sanitizeDeviceName(const QString &value)
{
    const QString trimmed = value.trimmed();
    QString out;
    out.reserve(qMin<qsizetype>(trimmed.size(), 128));
    for (const QChar c : trimmed) {
        if (out.size() >= 128)
            break;
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        out.append(c);
    }
    return out.trimmed();
}

QString sanitizeToken(const QString &value)
{
    const QString trimmed = value.trimmed();
    QString out;
    for (const QChar c : trimmed) {
        if (out.size() >= 32)
            break;
        if (lanDiscoveryLetterOrNumber(c) || c == QLatin1Char('-') || c == QLatin1Char('_'))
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

// A whole number within [low, high]; false for fractions, strings, booleans.
bool lanDiscoveryWholeNumber(const QJsonValue &value, int low, int high, int *out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < low || number > high)
        return false;
    *out = int(number);
    return true;
}

bool readDiscoveryVersion(const QJsonObject &object, int *version)
{
    const bool hasDiscovery = object.contains(QStringLiteral("discoveryVersion"));
    const bool hasVersion = object.contains(QStringLiteral("version"));
    if (!hasDiscovery && !hasVersion)
        return false;
    int discovery = -1;
    int plain = -1;
    if (hasDiscovery && !lanDiscoveryWholeNumber(object.value(QStringLiteral("discoveryVersion")), 0, 1000, &discovery))
        return false;
    if (hasVersion && !lanDiscoveryWholeNumber(object.value(QStringLiteral("version")), 0, 1000, &plain))
        return false;
    if (hasDiscovery && hasVersion && discovery != plain)
        return false;
    *version = hasDiscovery ? discovery : plain;
    return true;
}

bool serviceAndMessage(const QJsonObject &object, const QString &message)
{
    return object.value(QStringLiteral("service")).toString() == kDiscoveryService
           && object.value(QStringLiteral("message")).toString() == message;
}

bool lanDiscoveryParseObject(const QByteArray &datagram, QJsonObject *object)
{
    if (datagram.isEmpty() || datagram.size() > MaxDatagramBytes)
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(datagram, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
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

QByteArray buildDiscoverResponse(const QString &requestId, const QString &deviceId, const QString &deviceName,
                                 const QString &deviceType, const QString &platform, quint16 tcpPort,
                                 int protocolVersion)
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
    DiscoverRequest request;
    QJsonObject object;
    if (!lanDiscoveryParseObject(datagram, &object) || !serviceAndMessage(object, kDiscoverMessage))
        return request;
    int version = 0;
    if (!readDiscoveryVersion(object, &version))
        return request;
    const QString id = sanitizeRequestId(limitedString(object.value(QStringLiteral("requestId")), 64));
    if (id.isEmpty() || version != DiscoveryVersion)
        return request;
    request.valid = true;
    request.discoveryVersion = version;
    request.requestId = id;
    return request;
}

LanDiscoveredDevice parseDiscoverResponse(const QByteArray &datagram)
{
    QJsonObject object;
    if (!lanDiscoveryParseObject(datagram, &object) || !serviceAndMessage(object, kDiscoverResponseMessage))
        return {};
    int version = 0;
    if (!readDiscoveryVersion(object, &version))
        return {};
    int protocolVersion = 0;
    if (!lanDiscoveryWholeNumber(object.value(QStringLiteral("protocolVersion")), 0, 1000, &protocolVersion))
        return {};
    int port = 0;
    if (!lanDiscoveryWholeNumber(object.value(QStringLiteral("tcpPort")), 1, 65535, &port))
        return {};
    const QString requestId = sanitizeRequestId(limitedString(object.value(QStringLiteral("requestId")), 64));
    const QString deviceId = sanitizeDeviceId(limitedString(object.value(QStringLiteral("deviceId")), 128));
    const QString deviceName = sanitizeDeviceName(limitedString(object.value(QStringLiteral("deviceName")), 128));
    if (requestId.isEmpty() || deviceId.isEmpty() || deviceName.isEmpty())
        return {};
    const QJsonValue type = object.value(QStringLiteral("deviceType"));
    const QJsonValue platform = object.value(QStringLiteral("platform"));
    if (!type.isString() || !platform.isString())
        return {};
    LanDiscoveredDevice device;
    device.requestId = requestId;
    device.deviceId = deviceId;
    device.deviceName = deviceName;
    device.deviceType = sanitizeToken(type.toString());
    device.platform = sanitizeToken(platform.toString());
    device.tcpPort = quint16(port);
    device.discoveryVersion = version;
    device.protocolVersion = protocolVersion;
    device.compatible = protocolVersion == LanProtocolVersion && version == DiscoveryVersion;
    device.receivedAt = QDateTime::currentDateTimeUtc();
    return device;
}

QString senderIpv4Address(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString();
    bool ok = false;
    const quint32 ipv4 = address.toIPv4Address(&ok);
    if (ok)
        return QHostAddress(ipv4).toString();
    return QString();
}

void logLanDiscovery(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    qInfo().noquote() << trimmed;
}

} // namespace LanDiscoveryProtocol
