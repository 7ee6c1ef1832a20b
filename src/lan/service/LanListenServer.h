#pragma once

#include <QTcpServer>

// The LAN service's listening socket. A connection it accepts has the
// socket buffer of a peer that has proved nothing yet from its first byte
// on, also while it waits among the pending connections for the worker to
// take it in: however far the worker falls behind a flood of strangers, a
// waiting socket never takes in more of what its peer sends than that.
class LanListenServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit LanListenServer(QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr socketDescriptor) override;
};
