#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QHostAddress;
class QUdpSocket;

// Answers discover requests on the LAN port over UDP with a discover response
// sent straight back to the requester. Limits per sender: at most 8 answers
// in a 5000 ms window and one answer per request id in 2000 ms. Linux has no
// private-network firewall profile, so only loopback, private and link-local
// IPv4 senders are answered, and every rate table is capped and pruned so a
// flood of forged sender addresses cannot grow them without bound.
// Lives on the GUI thread; times come from the LAN clock.
class LanDiscoveryResponder : public QObject
{
    Q_OBJECT
public:
    struct Evaluation
    {
        QByteArray response;
        bool invalid = false;
    };

    explicit LanDiscoveryResponder(QObject *parent = nullptr);
    ~LanDiscoveryResponder() override;

    bool start(quint16 port);
    void stop();
    bool isRunning() const;
    quint16 boundPort() const;
    QByteArray responseFor(const QByteArray &datagram, const QHostAddress &sender);

    // Sizes of the rate tables (tests).
    int recentRequestCount() const { return int(m_recentRequests.size()); }
    int windowCount() const { return int(m_windowStarts.size()); }

    static constexpr int WindowMs = 5000;
    static constexpr int MaxAnswersPerWindow = 8;
    static constexpr int RepeatMs = 2000;
    static constexpr int PruneAbove = 512;
    // Beyond this many senders with a live window a new sender is refused;
    // the request table can hold at most the answers those windows allow.
    static constexpr int TableCap = 4096;
    static constexpr int RecentCap = MaxAnswersPerWindow * TableCap;

signals:
    void logMessage(const QString &line);

private:
    void onReadyRead();
    Evaluation evaluate(const QByteArray &datagram, const QHostAddress &sender);
    bool rateLimited(const QHostAddress &sender, const QString &requestId);
    void noteInvalid();
    void pruneWindows(qint64 now);

    QUdpSocket *m_socket = nullptr;
    QHash<QString, qint64> m_recentRequests;
    QHash<QString, qint64> m_windowStarts;
    QHash<QString, int> m_windowCounts;
    qint64 m_lastInvalidLogMs = 0;
};
