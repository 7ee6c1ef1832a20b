#pragma once

#include "lan/service/LanDiscoveryBroadcastTarget.h"
#include "lan/service/LanDiscoveryProtocol.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QHostAddress;
class QTimer;
class QUdpSocket;

// The searching side of LAN discovery: broadcasts one discover request to
// every IPv4 broadcast address of this PC (three times, 500 ms apart) and
// keeps one entry per device id that answers within the search, in order of
// first answer. Answers from loopback, from this PC's own id or for another
// search are dropped; the connect address is always the datagram's sender,
// never anything written inside it. A client never answers and never
// creates trust. GUI thread.
class LanDiscoveryClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int ResendIntervalMs = 500;
    static constexpr int SearchDurationMs = 2000;

    explicit LanDiscoveryClient(QObject *parent = nullptr);
    ~LanDiscoveryClient() override;

    void startSearch(quint16 port);
    void stopSearch();
    QList<LanDiscoveryProtocol::LanDiscoveredDevice> devices() const { return m_devices; }

    void setRequestIdForTest(const QString &requestId) { m_requestId = requestId.trimmed(); }
    void setLocalDeviceIdForTest(const QString &deviceId) { m_localDeviceId = deviceId.trimmed(); }
    // Feeds one datagram as if it had arrived from `sender`.
    bool ingestResponseForTest(const QByteArray &datagram, const QHostAddress &sender)
    {
        return ingestResponse(datagram, sender);
    }
    // Replaces the system's broadcast targets (empty function: the system's).
    void setBroadcastTargetSourceForTest(std::function<QList<LanDiscoveryBroadcastTarget>()> source)
    {
        m_targetSource = std::move(source);
    }
    // The same for every client made from now on (tests of dialogs that
    // create their own client); an empty function restores the system's.
    static void setDefaultBroadcastTargetSourceForTest(std::function<QList<LanDiscoveryBroadcastTarget>()> source);
    QString requestId() const { return m_requestId; }
    // The local UDP port of the open search socket, 0 without one.
    quint16 localPort() const;

    void log(const QString &line);

signals:
    void devicesChanged();
    void searchFinished(int count);
    void logMessage(const QString &line);

private:
    void ensureSocket();
    void closeSocket();
    void sendRequests();
    void onResend();
    void onReadyRead();
    bool ingestResponse(const QByteArray &datagram, const QHostAddress &sender);
    void onFinish();

    QUdpSocket *m_socket = nullptr;
    QTimer *m_resendTimer = nullptr;
    QTimer *m_finishTimer = nullptr;
    quint16 m_port = 0;
    int m_resendCount = 0;
    QString m_requestId;
    QString m_localDeviceId;
    QList<LanDiscoveryProtocol::LanDiscoveredDevice> m_devices;
    QHash<QString, int> m_deviceIndex;
    std::function<QList<LanDiscoveryBroadcastTarget>()> m_targetSource;
};
