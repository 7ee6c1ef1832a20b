#include "lan/service/LanListenServer.h"

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanPeerAddress.h"

#include <QTcpSocket>

#include <unistd.h>

LanListenServer::LanListenServer(QObject *parent)
    : QTcpServer(parent)
{
}

void LanListenServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    // Before the descriptor: the socket starts reading as soon as it has one.
    socket->setReadBufferSize(LanConnection::PreAuthSocketReadBufferBytes);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        ::close(int(socketDescriptor));
        return;
    }
    // Now, while the socket still knows its peer: one that closes among the
    // pending connections forgets it.
    LanPeerAddress::rememberAccepted(socket);
    addPendingConnection(socket);
}
