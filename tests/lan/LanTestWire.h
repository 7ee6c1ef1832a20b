#pragma once

// Wire tools shared by the LAN tests (header-only: every test file of the
// area links into one program). Everything runs on 127.0.0.1 only.
//
// - frame builders: plain frames and frames sealed the way a keyed
//   connection seals them, with keys, tags and counters chosen by the test;
// - RawPeer: a scripted peer that speaks frames over a plain QTcpSocket;
// - Relay: sits between two ends and, per frame and direction, passes,
//   records, drops, replays, swaps, flips a byte, changes the length,
//   reflects, injects a frame before it, or cuts the link;
// - connectPair: a client and a host LanConnection, directly or via a relay;
// - threadCount: the threads of this process, to see helpers stop.

#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanFrameCodec.h"
#include "lan/protocol/LanProtocol.h"

#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <memory>

namespace LanTestWire {

inline int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

inline QByteArray header(quint16 type, quint16 flags, quint32 length, quint16 version = 2)
{
    QByteArray h(LanFrameCodec::HeaderSize, Qt::Uninitialized);
    LanFrameCodec::writeHeader(h.data(), version, static_cast<LanProtocol::MessageType>(type), flags, length);
    return h;
}

inline QByteArray plainFrame(quint16 type, const QByteArray &payload, quint16 flags = 0)
{
    return header(type, flags, quint32(payload.size())) + payload;
}

inline QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QByteArray nonceFor(const char *tag, quint64 counter)
{
    QByteArray nonce(12, Qt::Uninitialized);
    std::memcpy(nonce.data(), tag, 4);
    qToBigEndian<quint64>(counter, nonce.data() + 4);
    return nonce;
}

// A frame sealed like a keyed connection seals it: flag bit 0 set, the
// length counting nonce, ciphertext and tag, the header as associated data.
inline QByteArray sealedFrame(const QByteArray &key, const char *tag, quint64 counter, quint16 type,
                              const QByteArray &plaintext, quint16 flags = 0)
{
    const quint16 sealedFlags = flags | 0x1;
    QByteArray frame = header(type, sealedFlags, quint32(plaintext.size() + LanAead::Overhead));
    LanAead aead(key);
    if (!aead.seal(nonceFor(tag, counter), frame, plaintext, &frame))
        return {};
    return frame;
}

// Complete frames at the front of the buffer (no size limit), removed from it.
inline QList<QByteArray> cutFrames(QByteArray *buffer)
{
    QList<QByteArray> frames;
    while (buffer->size() >= LanFrameCodec::HeaderSize) {
        const quint32 length = qFromBigEndian<quint32>(buffer->constData() + 10);
        const qsizetype total = LanFrameCodec::HeaderSize + qsizetype(length);
        if (buffer->size() < total)
            break;
        frames.append(buffer->left(total));
        buffer->remove(0, total);
    }
    return frames;
}

inline quint16 frameType(const QByteArray &frame)
{
    return qFromBigEndian<quint16>(frame.constData() + 6);
}

inline quint16 frameFlags(const QByteArray &frame)
{
    return qFromBigEndian<quint16>(frame.constData() + 8);
}

// Opens a sealed frame with the key; the nonce's tag and counter are reported.
inline bool openSealed(const QByteArray &key, const QByteArray &frame, QByteArray *plaintext,
                       QByteArray *tag = nullptr, quint64 *counter = nullptr)
{
    if (frame.size() < LanFrameCodec::HeaderSize + LanAead::Overhead)
        return false;
    LanAead aead(key);
    QByteArray nonce;
    if (!aead.open(QByteArrayView(frame.constData(), LanFrameCodec::HeaderSize),
                   QByteArrayView(frame).sliced(LanFrameCodec::HeaderSize), plaintext, &nonce))
        return false;
    if (tag)
        *tag = nonce.left(4);
    if (counter)
        *counter = qFromBigEndian<quint64>(nonce.constData() + 4);
    return true;
}

// A peer that the test scripts frame by frame.
class RawPeer
{
public:
    QTcpSocket *socket = nullptr;
    QByteArray received; // bytes not yet cut into frames
    QList<QByteArray> frames;
    QByteArray sendKey;
    QByteArray recvKey;
    const char *sendTag = LanConnection::ClientToHostTag;
    quint64 sendCounter = 0;
    bool reading = true; // false: leaves everything in the kernel buffers

    explicit RawPeer(QTcpSocket *s)
        : socket(s)
    {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] {
            if (!reading) {
                // Left unread, the socket would still pull everything into its
                // own buffer whenever the loop runs: stopped at one byte, the
                // data stays in the kernel and the other end's writes back up.
                socket->setReadBufferSize(1);
                return;
            }
            received.append(socket->readAll());
            frames.append(cutFrames(&received));
        });
    }

    void sendPlain(quint16 type, const QJsonObject &body) { socket->write(plainFrame(type, jsonBytes(body))); }
    void sendSealed(quint16 type, const QJsonObject &body)
    {
        socket->write(sealedFrame(sendKey, sendTag, sendCounter++, type, jsonBytes(body)));
    }
    // The JSON of a received frame, opened with recvKey when sealed; an
    // empty object when it cannot be read.
    QJsonObject json(int index, quint16 *type = nullptr) const
    {
        const QByteArray &frame = frames.at(index);
        if (type)
            *type = frameType(frame);
        QByteArray payload = frame.mid(LanFrameCodec::HeaderSize);
        if (frameFlags(frame) & 0x1) {
            if (!openSealed(recvKey, frame, &payload))
                return {};
        }
        return QJsonDocument::fromJson(payload).object();
    }
    bool waitForFrames(int count, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([&] { return frames.size() >= count; }, timeoutMs);
    }
};

class Relay
{
public:
    enum class Direction { ClientToHost = 0, HostToClient = 1 };
    enum class Action { Pass, Drop, Replay, HoldForSwap, FlipByte, LengthPlusOne, LengthMinusOne, Reflect,
                        InjectBefore, Cut };
    struct Rule
    {
        Direction direction = Direction::ClientToHost;
        int index = 0; // n-th frame in that direction, from 0
        Action action = Action::Pass;
        int offset = 0; // FlipByte: byte offset in the frame, negative from its end
        char mask = 0x01; // FlipByte: the bits flipped
        QByteArray inject;
    };

    QList<Rule> rules;
    QList<QByteArray> captured[2]; // every frame as it arrived, per direction
    // Applied to every passing frame before the rules (empty result: dropped).
    std::function<QByteArray(Direction, const QByteArray &)> filter;

    explicit Relay(quint16 targetPort)
        : m_targetPort(targetPort)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    ~Relay()
    {
        for (QTcpSocket *s : {m_client.data(), m_host.data()}) {
            if (s) {
                QObject::disconnect(s, nullptr, nullptr, nullptr);
                s->abort();
                delete s;
            }
        }
    }
    quint16 port() const { return m_server.serverPort(); }
    bool isCut() const { return m_cut; }

private:
    void accept()
    {
        m_client = m_server.nextPendingConnection();
        m_client->setParent(nullptr);
        m_host = new QTcpSocket;
        QObject::connect(m_client, &QTcpSocket::readyRead, m_client, [this] { pump(Direction::ClientToHost); });
        QObject::connect(m_host, &QTcpSocket::readyRead, m_host, [this] { pump(Direction::HostToClient); });
        QObject::connect(m_host, &QTcpSocket::connected, m_host, [this] { pump(Direction::ClientToHost); });
        QObject::connect(m_client, &QTcpSocket::disconnected, m_client, [this] {
            if (m_host)
                m_host->disconnectFromHost();
        });
        QObject::connect(m_host, &QTcpSocket::disconnected, m_host, [this] {
            if (m_client)
                m_client->disconnectFromHost();
        });
        m_host->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }

    QTcpSocket *source(Direction d) const { return d == Direction::ClientToHost ? m_client : m_host; }
    QTcpSocket *sink(Direction d) const { return d == Direction::ClientToHost ? m_host : m_client; }

    void pump(Direction d)
    {
        QTcpSocket *from = source(d);
        QTcpSocket *to = sink(d);
        if (m_cut || !from || !to || to->state() != QAbstractSocket::ConnectedState)
            return;
        const int di = int(d);
        m_buffer[di].append(from->readAll());
        for (const QByteArray &original : cutFrames(&m_buffer[di])) {
            const int index = m_count[di]++;
            captured[di].append(original);
            QByteArray frame = filter ? filter(d, original) : original;
            if (frame.isEmpty())
                continue;
            Action action = Action::Pass;
            Rule rule;
            for (const Rule &r : rules) {
                if (r.direction == d && r.index == index) {
                    rule = r;
                    action = r.action;
                    break;
                }
            }
            QByteArray out;
            switch (action) {
            case Action::Pass:
                out = frame;
                break;
            case Action::Drop:
                break;
            case Action::Replay:
                out = frame + frame;
                break;
            case Action::HoldForSwap:
                m_held[di] = frame;
                continue;
            case Action::FlipByte: {
                const int at = rule.offset >= 0 ? rule.offset : int(frame.size()) + rule.offset;
                frame[at] = char(frame[at] ^ rule.mask);
                out = frame;
                break;
            }
            case Action::LengthPlusOne:
            case Action::LengthMinusOne: {
                const quint32 length = qFromBigEndian<quint32>(frame.constData() + 10);
                qToBigEndian<quint32>(action == Action::LengthPlusOne ? length + 1 : length - 1, frame.data() + 10);
                out = frame;
                break;
            }
            case Action::Reflect:
                from->write(frame);
                break;
            case Action::InjectBefore:
                out = rule.inject + frame;
                break;
            case Action::Cut:
                m_cut = true;
                m_client->abort();
                m_host->abort();
                return;
            }
            if (!out.isEmpty())
                to->write(out);
            if (!m_held[di].isEmpty() && action != Action::HoldForSwap) {
                to->write(m_held[di]);
                m_held[di].clear();
            }
        }
    }

    QTcpServer m_server;
    quint16 m_targetPort = 0;
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_host;
    QByteArray m_buffer[2];
    QByteArray m_held[2];
    int m_count[2] = {0, 0};
    bool m_cut = false;
};

// A client (Outgoing) and a host (Incoming) connection on 127.0.0.1,
// through the relay when one is given.
struct ConnectionPair
{
    std::unique_ptr<QTcpServer> server;
    std::unique_ptr<LanConnection> client;
    std::unique_ptr<LanConnection> host;
    std::unique_ptr<Relay> relay;
    QByteArray c2hKey;
    QByteArray h2cKey;

    bool open(bool viaRelay)
    {
        server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost))
            return false;
        quint16 port = server->serverPort();
        if (viaRelay) {
            relay = std::make_unique<Relay>(port);
            port = relay->port();
        }
        auto *socket = new QTcpSocket;
        client = std::make_unique<LanConnection>(socket, LanConnection::Outgoing);
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!QTest::qWaitFor([&] { return server->hasPendingConnections(); }, 60000))
            return false;
        host = std::make_unique<LanConnection>(server->nextPendingConnection(), LanConnection::Incoming);
        return QTest::qWaitFor([&] { return client->isOpen() && host->isOpen(); }, 60000);
    }

    bool key()
    {
        c2hKey = LanCrypto::randomBytes(32);
        h2cKey = LanCrypto::randomBytes(32);
        return client->setSessionKeys(c2hKey, h2cKey) && host->setSessionKeys(h2cKey, c2hKey);
    }
};

// A host connection and a raw scripted client on 127.0.0.1.
struct RawClientPair
{
    std::unique_ptr<QTcpServer> server;
    std::unique_ptr<QTcpSocket> socket;
    std::unique_ptr<RawPeer> peer;
    QPointer<QTcpSocket> hostSocket;

    bool open()
    {
        server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost))
            return false;
        socket = std::make_unique<QTcpSocket>();
        peer = std::make_unique<RawPeer>(socket.get());
        socket->connectToHost(QHostAddress::LocalHost, server->serverPort());
        if (!QTest::qWaitFor([&] { return server->hasPendingConnections(); }, 60000))
            return false;
        hostSocket = server->nextPendingConnection();
        return QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 60000);
    }
};

} // namespace LanTestWire
