#pragma once

// Strangers on the network for the LAN tests and benchmarks (header-only):
// connections from many loopback source addresses (127.0.0.N and up, all of
// 127.0.0.0/8 being local) that connect again and again. Each address
// reconnects at a fixed rate, and each connection is dropped at the
// address's next turn. What a connection says depends on the kind: a
// greeting that never ends (at the pre-authentication cap, or announcing
// 16 MiB and sending some of it), a complete Hello with a made-up id, that Hello and an
// AuthRequest, or a Hello claiming a given (paired) id, silent after it or
// followed by an AuthRequest and a wrong proof. The flood runs on a thread of its own, so it goes on whatever the
// caller's thread waits for, and it stops by itself: after its time or its
// number of connections, whichever comes first. Only 127.0.0.0/8 is ever a
// source or a target.

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanFrameCodec.h"
#include "lan/protocol/LanProtocol.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThread>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <memory>
#include <vector>

namespace LanTestFlood {

enum class Kind {
    UnfinishedHello, // a Hello at the cap short of its end, or announcing 16 MiB
    RandomIdHello,   // a complete Hello with a new made-up id, then silence
    RandomIdAuth,    // the same Hello and an AuthRequest for that id
    ClaimedIdSilent, // a Hello claiming `claimedId`, then silence
    ClaimedIdWrongProof, // that Hello, an AuthRequest and a wrong proof
};

inline const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::UnfinishedHello:
        return "unfinished-hello";
    case Kind::RandomIdHello:
        return "random-id-hello";
    case Kind::RandomIdAuth:
        return "random-id-auth";
    case Kind::ClaimedIdSilent:
        return "claimed-id-silent";
    case Kind::ClaimedIdWrongProof:
        return "claimed-id-wrong-proof";
    }
    return "?";
}

struct Config
{
    Kind kind = Kind::UnfinishedHello;
    QString claimedId;          // for the ClaimedId kinds
    quint16 port = 0;           // on 127.0.0.1
    int firstAddress = 10;      // 127.0.0.<firstAddress> and up (past 254: 127.0.1.1 and on, see floodSource)
    int addresses = 96;         // sources, each with a connection at a time
    bool oneAddress = false;    // every source on 127.0.0.<firstAddress>
    int reconnectsPerSecond = 11; // per address
    int reconnectIntervalMs = 0;  // per address, instead of the rate when set
    int durationMs = 30000;
    qint64 maxConnections = 0;  // 0: bounded by time only
    qint64 hugeSendBytes = 0;   // what one announcing 16 MiB sends of it (a few bytes when 0)
};

struct Counts
{
    std::atomic<qint64> attempts{0};
    std::atomic<qint64> connected{0};
    std::atomic<qint64> closedByPeer{0};
    std::atomic<bool> finished{false};
};

// A plain frame header announcing `length` payload bytes.
inline QByteArray floodHeader(quint16 type, quint32 length)
{
    QByteArray header(LanFrameCodec::HeaderSize, Qt::Uninitialized);
    LanFrameCodec::writeHeader(header.data(), LanProtocol::FrameVersion, static_cast<LanProtocol::MessageType>(type), 0,
                               length);
    return header;
}

inline QByteArray floodFrame(quint16 type, const QJsonObject &body)
{
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return floodHeader(type, quint32(payload.size())) + payload;
}

// What a complete-greeting stranger of `kind` sends at once, claiming `id`.
inline QByteArray greetingFlood(Kind kind, const QString &id)
{
    QByteArray bytes = floodFrame(LanProtocol::Hello,
                                  QJsonObject { { QStringLiteral("deviceId"), id },
                                                { QStringLiteral("deviceName"), QStringLiteral("stranger") },
                                                { QStringLiteral("protocolVersion"), int(LanProtocol::ProtocolVersion) } });
    if (kind == Kind::RandomIdHello || kind == Kind::ClaimedIdSilent)
        return bytes;
    const QString nonce = QString::fromLatin1(QByteArray(32, 'n').toBase64());
    bytes += floodFrame(LanProtocol::AuthRequest,
                        QJsonObject { { QStringLiteral("deviceId"), id }, { QStringLiteral("nonce"), nonce } });
    if (kind == Kind::ClaimedIdWrongProof)
        bytes += floodFrame(LanProtocol::AuthResponse,
                            QJsonObject { { QStringLiteral("mac"), QString::fromLatin1(QByteArray(32, 'm').toBase64()) } });
    return bytes;
}

// The loopback source address number `n`: 127.0.0.n up to 254, then
// 127.0.1.1 to 127.0.1.254, 127.0.2.1 and so on (never a .0 or .255).
inline QString floodSource(int n)
{
    if (n <= 254)
        return QStringLiteral("127.0.0.%1").arg(n);
    const int beyond = n - 255;
    return QStringLiteral("127.0.%1.%2").arg(1 + beyond / 254).arg(1 + beyond % 254);
}

// One address: a socket at a time, replaced at every tick.
class FloodAddress : public QObject
{
public:
    FloodAddress(const Config &config, int index, Counts *counts)
        : m_config(config)
        , m_address(floodSource(config.firstAddress + (config.oneAddress ? 0 : index)))
        , m_counts(counts)
        , m_index(index)
    {
    }

    void tick()
    {
        dropSocket();
        if (m_config.maxConnections > 0 && m_counts->attempts.load() >= m_config.maxConnections)
            return;
        m_counts->attempts.fetch_add(1);
        ++m_turn;
        m_socket = std::make_unique<QTcpSocket>();
        QTcpSocket *socket = m_socket.get();
        const bool huge = (m_turn + m_index) % 4 == 0;
        connect(socket, &QTcpSocket::connected, this, [this, socket, huge] {
            m_counts->connected.fetch_add(1);
            if (m_config.kind != Kind::UnfinishedHello) {
                const bool claimed = m_config.kind == Kind::ClaimedIdSilent || m_config.kind == Kind::ClaimedIdWrongProof;
                socket->write(greetingFlood(m_config.kind, claimed ? m_config.claimedId
                                                                   : QStringLiteral("stranger-%1-%2-%3")
                                                                         .arg(m_index)
                                                                         .arg(m_turn)
                                                                         .arg(QUuid::createUuid().toString(QUuid::Id128))));
                return;
            }
            if (huge) {
                socket->write(floodHeader(LanProtocol::Hello, 16u * 1024 * 1024));
                const QByteArray start("{\"deviceId\":\"stranger");
                socket->write(start);
                if (m_config.hugeSendBytes > start.size())
                    socket->write(QByteArray(m_config.hugeSendBytes - start.size(), 'p'));
                return;
            }
            // At the cap and never finished: the header, then all but the
            // last bytes of the payload.
            const QByteArray start("{\"deviceId\":\"stranger-" + QByteArray::number(m_index) + "\",\"pad\":\"");
            socket->write(floodHeader(LanProtocol::Hello, quint32(LanConnection::PreAuthMaxPayloadBytes)));
            socket->write(start + QByteArray(LanConnection::PreAuthMaxPayloadBytes - start.size() - 16, 'p'));
        });
        // What the host answers is read and thrown away.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { m_counts->closedByPeer.fetch_add(1); });
        socket->bind(QHostAddress(m_address), 0);
        socket->connectToHost(QHostAddress::LocalHost, m_config.port);
    }

    void dropSocket()
    {
        if (!m_socket)
            return;
        m_socket->disconnect(this);
        m_socket->abort();
        // Deleted later: this may run inside one of the socket's own signals.
        m_socket.release()->deleteLater();
    }

private:
    Config m_config;
    QString m_address;
    Counts *m_counts;
    int m_index;
    int m_turn = 0;
    std::unique_ptr<QTcpSocket> m_socket;
};

// The flood on its own thread. start() returns at once; the flood ends
// after its time or connection count, or when the runner is destroyed,
// which waits for the thread.
class Runner
{
public:
    Runner() = default;
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;
    ~Runner() { stop(); }

    void start(const Config &config)
    {
        m_thread = std::make_unique<QThread>();
        auto *root = new QObject;
        root->moveToThread(m_thread.get());
        QObject::connect(m_thread.get(), &QThread::finished, root, &QObject::deleteLater);
        Counts *counts = &m_counts;
        QObject::connect(m_thread.get(), &QThread::started, root, [root, config, counts] {
            const int interval = config.reconnectIntervalMs > 0
                ? config.reconnectIntervalMs
                : std::max(1, 1000 / std::max(1, config.reconnectsPerSecond));
            for (int i = 0; i < config.addresses; ++i) {
                auto *address = new FloodAddress(config, i, counts);
                address->setParent(root);
                auto *timer = new QTimer(address);
                timer->setTimerType(Qt::PreciseTimer);
                QObject::connect(timer, &QTimer::timeout, address, [address] { address->tick(); });
                // Spread over the interval, so the connections come evenly.
                QTimer::singleShot(interval * i / std::max(1, config.addresses), address, [address, timer, interval] {
                    address->tick();
                    timer->start(interval);
                });
            }
            QTimer::singleShot(config.durationMs, root, [root, counts] {
                for (FloodAddress *address : root->findChildren<FloodAddress *>(Qt::FindDirectChildrenOnly)) {
                    for (QTimer *timer : address->findChildren<QTimer *>())
                        timer->stop();
                    address->dropSocket();
                }
                counts->finished.store(true);
                QThread::currentThread()->quit();
            });
        });
        m_thread->start();
    }

    bool isFinished() const { return m_counts.finished.load(); }
    const Counts &counts() const { return m_counts; }

    // Ends the flood now (if it still runs) and waits for its thread.
    void stop()
    {
        if (!m_thread)
            return;
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
        m_counts.finished.store(true);
    }

private:
    std::unique_ptr<QThread> m_thread;
    Counts m_counts;
};

} // namespace LanTestFlood
