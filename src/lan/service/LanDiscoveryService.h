#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class LanDiscoveryResponder;
class QHostAddress;

// Keeps this PC discoverable exactly while LAN and discovery are switched on
// with a non-zero port: starts, restarts or stops the responder from the LAN
// settings and makes sure the firewall lets requests in before every start.
// Lives on the GUI thread as a child of the transfer manager.
class LanDiscoveryService : public QObject
{
    Q_OBJECT
public:
    explicit LanDiscoveryService(QObject *parent = nullptr);
    ~LanDiscoveryService() override;

    void applySettings();
    void stop();
    bool isRunning() const;
    quint16 boundPort() const;
    QByteArray responseFor(const QByteArray &datagram, const QHostAddress &sender);
    void log(const QString &line);

    LanDiscoveryResponder *responder() const { return m_responder; }

signals:
    void logMessage(const QString &line);

private:
    LanDiscoveryResponder *m_responder = nullptr;
};
