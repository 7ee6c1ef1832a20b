#pragma once

#include <QTcpServer>
#include <QUrl>

// A plain TCP listener on 127.0.0.1 that a client must never reach: the
// target of the http:// negatives. Counts connections and received bytes.
class PlainHttpListener
{
public:
    PlainHttpListener();
    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QByteArray &target) const;
    int connections() const { return m_connections; }
    qint64 bytesReceived() const { return m_bytes; }

private:
    QTcpServer m_server;
    int m_connections = 0;
    qint64 m_bytes = 0;
};
