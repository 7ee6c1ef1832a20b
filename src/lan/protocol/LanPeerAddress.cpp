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
    // A scope id is text of its own: escaped like any.
    return LanLogFile::escapeControlCharacters(normalized(address));
}

QString LanPeerAddress::text(const QString &address)
{
    const QString kept = normalized(address);
    return kept.isEmpty() ? unknownText() : LanLogFile::escapeControlCharacters(kept);
}

QString LanPeerAddress::withPort(const QString &address, quint16 port)
{
    const QString shown = text(address);
    if (port == 0)
        return shown;
    const QString host = shown.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(shown) : shown;
    return QStringLiteral("%1:%2").arg(host, QString::number(port));
}

QString LanPeerAddress::normalized(const QHostAddress &address)
{
    if (address.isNull())
        return QString();
    // An IPv4 peer on a dual-stack socket comes as ::ffff:a.b.c.d.
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4).toString();
    return address.toString();
}

QString LanPeerAddress::normalized(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QHostAddress parsed(trimmed);
    return parsed.isNull() ? trimmed : normalized(parsed);
}

bool LanPeerAddress::same(const QString &a, const QString &b)
{
    return normalized(a) == normalized(b);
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
