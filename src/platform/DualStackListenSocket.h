#pragma once

#include <QString>
#include <QtGlobal>

class QHostAddress;

// A listening TCP socket that takes IPv6 and IPv4 peers alike, as one that
// listens on every address does (an IPv6 socket with IPV6_V6ONLY off, IPv4
// peers seen as ::ffff:a.b.c.d), bound to `address` (IPv6, or IPv4-mapped to
// keep it to one IPv4 address) and `port` (0: chosen by the system), with
// SO_REUSEADDR as QTcpServer binds. The descriptor is for
// QTcpServer::setSocketDescriptor; -1, with the system's reason in `error`,
// when it cannot be made.
qintptr openDualStackListenSocket(const QHostAddress &address, quint16 port, QString *error);
