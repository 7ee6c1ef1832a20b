#include "lan/protocol/LanPeerAddress.h"

#include "lan/protocol/LanLogFile.h"

#include <QAbstractSocket>
#include <QVariant>

namespace {
constexpr char kLanPeerAddressProperty[] = "pelmoraLanAcceptedPeerAddress";
} // namespace

QString LanPeerAddress::unknownText()
{
    return QStringLiteral("unknown");
}

QString LanPeerAddress::text(const QHostAddress &address)
{
    if (address.isNull())
        return unknownText();
    // An IPv4 peer on a dual-stack socket comes as ::ffff:a.b.c.d.
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4).toString();
    // A scope id is text of its own: escaped like any.
    return LanLogFile::escapeControlCharacters(address.toString());
}

QString LanPeerAddress::text(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return unknownText();
    const QHostAddress parsed(trimmed);
    if (!parsed.isNull())
        return text(parsed);
    return LanLogFile::escapeControlCharacters(trimmed);
}

void LanPeerAddress::rememberAccepted(QAbstractSocket *socket)
{
    if (socket && !socket->peerAddress().isNull())
        socket->setProperty(kLanPeerAddressProperty, QVariant::fromValue(socket->peerAddress()));
}

QHostAddress LanPeerAddress::of(const QAbstractSocket *socket)
{
    if (!socket)
        return QHostAddress();
    const QVariant remembered = socket->property(kLanPeerAddressProperty);
    if (remembered.isValid())
        return remembered.value<QHostAddress>();
    return socket->peerAddress();
}
