#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The two UDP datagrams of LAN discovery: a broadcast "discover" request and
// the unicast "discover_response" of every PC whose responder runs. Both are
// compact JSON objects of 1 to 2048 bytes. Every field passes a sanitizer;
// nothing parsed here is trusted: a response only says that something on the
// network claims an id and a name. Stateless; any thread.
namespace LanDiscoveryProtocol {

inline constexpr int MaxDatagramBytes = 2048;
inline constexpr int DiscoveryVersion = 1;
inline constexpr int LanProtocolVersion = 2;

struct DiscoverRequest
{
    bool valid = false;
    int discoveryVersion = 0;
    QString requestId;
};

// One PC that answered a search. Every text came from the network.
struct LanDiscoveredDevice
{
    QString requestId;
    QString deviceId; // empty: the datagram was rejected
    QString deviceName;
    QString deviceType;
    QString platform;
    QString address;       // sender of the latest response, filled by the client
    QStringList addresses; // every sender address, in order of arrival
    quint16 tcpPort = 0;
    int discoveryVersion = 0;
    int protocolVersion = 0;
    bool compatible = false;
    QDateTime receivedAt; // UTC; null when rejected
};

QByteArray buildDiscoverRequest(const QString &requestId);
QByteArray buildDiscoverResponse(const QString &requestId, const QString &deviceId, const QString &deviceName,
                                 const QString &deviceType, const QString &platform, quint16 tcpPort,
                                 int protocolVersion);
DiscoverRequest parseDiscoverRequest(const QByteArray &datagram);
LanDiscoveredDevice parseDiscoverResponse(const QByteArray &datagram);

// The dotted IPv4 text of the sender (also of an IPv4-mapped IPv6 address),
// else empty.
QString senderIpv4Address(const QHostAddress &address);

// One trimmed info line through Qt's message log; blank lines write nothing.
void logLanDiscovery(const QString &line);

} // namespace LanDiscoveryProtocol

Q_DECLARE_METATYPE(LanDiscoveryProtocol::LanDiscoveredDevice)
