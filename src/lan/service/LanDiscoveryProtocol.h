#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QHostAddress;

// The two datagrams of LAN discovery: a broadcast discover request and the
// unicast discover response, each one compact JSON object of at most 2048
// bytes. Every field read from the network passes a sanitizer before use.
// Stateless; safe on any thread.
namespace LanDiscoveryProtocol {

constexpr int MaxDatagramBytes = 2048;
constexpr int DiscoveryVersion = 1;

struct DiscoverRequest
{
    bool valid = false;
    int discoveryVersion = 0;
    QString requestId;
};

// One PC that answered a search. An empty deviceId marks a rejected datagram.
struct LanDiscoveredDevice
{
    QString requestId;
    QString deviceId;
    QString deviceName;
    QString deviceType;
    QString platform;
    QString address;        // filled by the search client
    QStringList addresses;  // filled by the search client
    quint16 tcpPort = 0;
    int discoveryVersion = 0;
    int protocolVersion = 0;
    bool compatible = false;
    QDateTime receivedAt;
};

QByteArray buildDiscoverRequest(const QString &requestId);
QByteArray buildDiscoverResponse(const QString &requestId, const QString &deviceId,
                                 const QString &deviceName, const QString &deviceType,
                                 const QString &platform, quint16 tcpPort, int protocolVersion);
DiscoverRequest parseDiscoverRequest(const QByteArray &datagram);
LanDiscoveredDevice parseDiscoverResponse(const QByteArray &datagram);

// The IPv4 text of the address (also of an IPv4-mapped IPv6 address), else "".
QString senderIpv4Address(const QHostAddress &address);

// True for the senders a responder answers on Linux, which has no private
// network profile: loopback 127/8, private 10/8, 172.16/12, 192.168/16 and
// link-local 169.254/16 IPv4 addresses (IPv4-mapped forms included).
bool isLocalNetworkSender(const QHostAddress &address);

// Writes the trimmed line as one info message; a blank line writes nothing.
void logLanDiscovery(const QString &line);

} // namespace LanDiscoveryProtocol
