#pragma once

#include <QHostAddress>
#include <QString>

class QAbstractSocket;

// A peer's address as a log line names it: as the user knows it, never
// empty. An IPv4 peer reached through a socket that listens on every
// address shows as plain IPv4 ("192.168.1.5", not "::ffff:192.168.1.5"),
// and an accepted connection keeps the address it came from after its
// socket closed (the socket then no longer knows it). Every LAN log line
// that names a peer's address or host takes it from here.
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

    // Called as a connection is accepted: keeps its peer's address with the
    // socket, however soon the socket closes.
    static void rememberAccepted(QAbstractSocket *socket);
    // The address remembered at accept, else the socket's own.
    static QHostAddress of(const QAbstractSocket *socket);
};
