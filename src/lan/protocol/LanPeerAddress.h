#pragma once

#include <QHostAddress>
#include <QString>

class QAbstractSocket;

// A peer's address as the user knows it, in log lines and windows alike,
// never empty. An IPv4 peer reached through a socket that listens on every
// address shows as plain IPv4 ("192.168.1.5", not "::ffff:192.168.1.5"),
// and an accepted connection keeps the address it came from after its
// socket closed (the socket then no longer knows it). Every LAN log line
// and window that names a peer's address or host takes it from here.
class LanPeerAddress
{
public:
    // What a line names when the address was never known (a connection
    // its peer reset before it was accepted).
    static QString unknownText();

    static QString text(const QHostAddress &address);
    // An address or host name as given (a typed or stored host): an
    // address is shown as above, a name as it is, with its control
    // characters escaped; blank is unknownText().
    static QString text(const QString &address);
    // text() and the port after it, "192.168.1.20:45820"; an IPv6 address
    // goes in brackets ("[fe80::1]:45820"), so its last group cannot be
    // taken for the port. No port when it is 0.
    static QString withPort(const QString &address, quint16 port);

    // The form an address is kept and compared in: an IPv4-mapped address
    // as plain IPv4, another address as Qt writes it (its scope kept), a
    // host name trimmed and otherwise as given; nothing escaped, blank
    // stays empty. A peer's address from a dual-stack socket and the same
    // PC's address from an IPv4 one are then the same text.
    static QString normalized(const QHostAddress &address);
    static QString normalized(const QString &address);
    // Whether two addresses or host names, as kept or as typed, name the
    // same place: "::ffff:192.168.1.5" and "192.168.1.5" do.
    static bool same(const QString &a, const QString &b);

    // Called as a connection is accepted: keeps its peer's address with the
    // socket, however soon the socket closes.
    static void rememberAccepted(QAbstractSocket *socket);
    // The address remembered at accept, else the socket's own.
    static QHostAddress of(const QAbstractSocket *socket);
};
