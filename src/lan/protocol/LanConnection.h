#pragma once

#include "lan/protocol/LanDirectoryListResult.h"
#include "lan/protocol/LanProtocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <memory>

class LanAead;
class LanBufferPool;
class LanFrameOpener;
class LanFrameSealer;
class QTcpSocket;
class QTimer;

// One TCP link of the LAN protocol: cuts the byte stream into frames, seals
// and opens them once the session keys are installed, keeps the link alive
// with a heartbeat, watches it with a watchdog and ends in one of two close
// modes, emitting `disconnected` exactly once.
//
// Record layer after keying: every frame leaves sealed with this end's
// direction key; its nonce is this end's direction tag followed by a 64-bit
// big-endian counter that starts at 0 and grows by one per sealed frame, and
// the 14 header bytes as sent are the associated data. The receiver requires
// the peer's tag and exactly the next counter, so a frame that is altered,
// replayed, reordered, dropped, reflected back or injected in plain closes
// the link before anything more of that read is delivered.
//
// Lives on its socket's thread; every call and signal stays there. Large
// frames are sealed and opened on cipher threads of its own (one for
// sealing, two for opening; started with the first large frame, stopped
// when large frames stop or the connection goes), which never touch the
// socket: a frame being sealed is written before anything sealed after it,
// and a frame being opened is checked before it or anything behind it is
// delivered (LanFrameOpener).
class LanConnection : public QObject
{
    Q_OBJECT
public:
    enum Role : int {
        Incoming = 0, // accepted by this instance's server
        Outgoing = 1, // opened by this instance
    };

    static constexpr qint64 HeartbeatIntervalMs = 5000;
    static constexpr qint64 WatchdogIntervalMs = 1000;
    static constexpr qint64 WatchdogTimeoutMs = 20000;
    static constexpr qint64 GracefulCloseLimitMs = 20000;
    static constexpr qint64 MaxPayloadBytes = 16 * 1024 * 1024;
    // Until the session keys are installed (the peer proved its secret) a
    // received frame may carry at most this much: enough for the greeting,
    // the proofs and the pairing messages, so a stranger cannot make this
    // end set aside megabytes per connection.
    static constexpr qint64 PreAuthMaxPayloadBytes = 8 * 1024;
    // What the socket may hold unread before authentication.
    static constexpr qint64 PreAuthSocketReadBufferBytes = 64 * 1024;
    // After it: what the socket takes in per read. The rest of a large
    // frame bypasses it (read straight into the frame's own buffer).
    static constexpr qint64 SocketReadBufferBytes = 256 * 1024;
    static constexpr qint64 MaxEncodedBytes = MaxPayloadBytes + 14;
    static constexpr qint64 SendPayloadQueueLimit = 8 * 1024 * 1024;
    static constexpr qint64 BulkQueueLimit = 1024 * 1024;
    // A direction stops before its counter would reach 2^32 records.
    static constexpr quint64 MaxSealedRecords = quint64(1) << 32;

    // Direction tags, the first four nonce bytes of every sealed frame.
    static constexpr char ClientToHostTag[4] = {'C', '2', 'H', '0'};
    static constexpr char HostToClientTag[4] = {'H', '2', 'C', '0'};

    LanConnection(QTcpSocket *socket, Role role, QObject *parent = nullptr);
    ~LanConnection() override;

    // The socket's peer address as it is kept and compared
    // (LanPeerAddress::normalized: an IPv4 peer of a dual-stack socket as
    // plain IPv4); once the socket has lost it (it closed), the address it
    // had when it was accepted or connected. Empty without a socket.
    QString peerAddress() const;
    // The same as a log line names it (LanPeerAddress): never empty.
    QString peerAddressText() const;
    quint16 peerPort() const;
    bool isOpen() const;
    bool isSocketConnected() const;
    qint64 bytesToWrite() const;
    qint64 queuedWriteBytes() const;
    bool canSendPayload() const;
    bool canQueueBulkFrame() const;
    qint64 lastRecvAgoMs() const;
    qint64 lastWriteProgressAgoMs() const;
    QString id() const { return m_id; }
    Role role() const { return m_role; }
    bool isClosing() const { return m_closing; }
    LanProtocol::CloseMode closeMode() const { return m_closeMode; }
    QString closeSource() const { return m_closeSource; }
    LanProtocol::WatchdogMode watchdogMode() const { return m_watchdogMode; }

    void setWatchdogMode(LanProtocol::WatchdogMode mode);

    // A link accepted from a peer that has proved nothing yet writes none
    // of its close and error traces until its keys are installed: a flood
    // of strangers would otherwise bury standard error. Their ends are
    // counted and summed up by the LAN worker instead.
    void setQuietUntilKeyed(bool quiet) { m_quietUntilKeyed = quiet; }
    bool isQuiet() const { return m_quietUntilKeyed && !m_sendAead; }

    // Before the keys only: takes in now what the peer has already sent and
    // the event loop has not yet reported (at most one frame at the
    // pre-authentication cap) and delivers what completes, so a decision
    // about this link sees a greeting waiting in its socket. True when
    // anything came in.
    bool takeInWaitingBytes();

    // Folder listing answers, read straight from their text and handed out
    // whole through directoryListReceived instead of jsonReceived; an answer
    // the direct reader does not take still arrives through jsonReceived.
    void setReadsDirectoryListsDirectly(bool on) { m_directoryListsDirect = on; }

    // Installs the key this end seals with and the key it opens the peer's
    // frames with (32 bytes each). Once only: a second call, or a key of
    // another size, installs nothing and returns false, so a counter never
    // starts again under the same key.
    bool setSessionKeys(const QByteArray &sendKey, const QByteArray &recvKey);
    bool hasSessionKeys() const;
    // The largest payload a received frame may announce now.
    qint64 receivePayloadLimit() const;

    bool sendJson(LanProtocol::MessageType type, const QJsonObject &payload);
    // A body the caller already wrote as one compact JSON object (a bulk
    // stream that measured its entries while writing them).
    bool sendJsonText(LanProtocol::MessageType type, const QByteArray &compactJsonObject);
    bool sendBinary(LanProtocol::MessageType type, const QByteArray &payload);
    // Sending a bulk chunk without copying it first: the caller reads the
    // chunk straight into a buffer from takeBinaryFrame, at
    // BinaryFramePayloadOffset, and sendBinaryFrame seals it in place and
    // queues it (the same frame as sendBinary of those bytes).
    static constexpr qsizetype BinaryFramePayloadOffset = 14 + 12; // header, nonce
    QByteArray takeBinaryFrame(qsizetype payloadCapacity);
    bool sendBinaryFrame(LanProtocol::MessageType type, QByteArray frame, qsizetype payloadSize);
    // A frame buffer that was not sent (nothing left to read) goes back.
    void returnBinaryFrame(const QByteArray &frame);
    // Hands the kernel what it takes of the queued bytes now, without
    // blocking: a bulk sender calls it after each chunk so the data travels
    // while the next chunk is read and sealed, not only once the event loop
    // runs again.
    void pushQueuedBytes();

    void close(const QString &reason, LanProtocol::CloseMode mode, const QString &source);

signals:
    void jsonReceived(LanProtocol::MessageType type, QJsonObject payload);
    void directoryListReceived(LanDirectoryListResult result);
    void binaryReceived(LanProtocol::MessageType type, QByteArray payload);
    void disconnected(QString reason);
    void writeReady();
    void payloadBytesSent(qint64 bytes);
    void protocolError(QString message);

private slots:
    void onReadyRead();
    void onBytesWritten(qint64 bytes);
    void onSocketDisconnected();
    void onSocketError();
    void onHeartbeat();
    void onWatchdog();
    void onClockAdvanced(qint64 nowMs);

private:
    friend class TestLanRecordLayer;

    // inPlace: the frame buffer itself, payload already in it at
    // BinaryFramePayloadOffset (sealed links only); it is sealed where it is,
    // a large one on a sealing thread while the caller reads the next chunk.
    bool sendFrame(LanProtocol::MessageType type, QByteArrayView payload, bool binary, QByteArray *inPlace = nullptr);
    // Hands an encoded frame to the socket.
    bool writeEncoded(LanProtocol::MessageType type, const QByteArray &encoded, bool binary, qsizetype payloadSize);
    // Writes the frames the sealer finished, in the order they were handed
    // over: None takes what is done, Oldest waits for the frame in front,
    // All for every one. False when a frame could not be sealed (the link
    // is closed) or written.
    enum class SealWait { None, Oldest, All };
    bool writeSealedFrames(SealWait wait);
    // Called before anything else is sealed or written, so frames leave in
    // counter order.
    bool settleSealing();
    // Before a large frame is handed to the sealer: the oldest is written
    // first once enough are under way.
    bool makeRoomForSealing();
    bool sendHeartbeat();
    void processReceiveBuffer();
    // Reads what the kernel holds of the large frame coming in straight
    // into its buffer; true when that completed the frame.
    bool readFrameRestDirectly();
    static constexpr int DirectReadFramesPerTurn = 4;
    // False when the frame ended the connection; nothing more is delivered.
    // One complete frame inside the receive buffer.
    struct FrameView
    {
        quint16 version = 0;
        LanProtocol::MessageType type = LanProtocol::Hello;
        quint16 flags = 0;
        QByteArrayView payload;
    };
    bool deliverFrame(const FrameView &frame);
    bool deliverPayload(LanProtocol::MessageType type, quint16 flags, const QByteArray &payload);
    // Hands out what the frame opener holds in order: large frames whose
    // check is done and the frames queued behind them. Oldest waits for the
    // large frame in front, All for every frame that came in whole.
    enum class DeliverWait { None, Oldest, All };
    void deliverOpened(DeliverWait wait);
    void dropOpening();
    bool openSealedFrame(const FrameView &frame, QByteArray *plaintext);
    // The payload of a received frame after the record checks; false with
    // the user text when the frame breaks them.
    bool openRecord(const FrameView &frame, QByteArray *payload, QString *failText);
    void failRecord(const QString &userText);
    void emitDisconnectedOnce(const QString &reason);
    void abortSocket(const QString &reason);
    void beginGracefulDisconnect();
    void logClose(const char *phase) const;
    // A large sealed frame at the front of the receive buffer moves to the
    // frame opener, which takes in the rest of it and opens it while it
    // arrives.
    void beginLargeFrame();

    QPointer<QTcpSocket> m_socket;
    QHostAddress m_peerHostAddress; // as accepted or connected
    Role m_role = Incoming;
    QString m_id;
    QByteArray m_receiveBuffer;
    QByteArray m_openedPayload; // reused, so opening a record rarely allocates
    // Buffers of large frames sealed on the way out, used again once nobody
    // holds them, so a stream of chunks maps no new pages per frame; let go
    // when no large frame passed for a while.
    static constexpr int FramePoolSize = 4;
    std::unique_ptr<LanBufferPool> m_sendPool;
    qint64 m_lastLargeFrameMs = 0;
    bool m_inReceive = false;
    std::unique_ptr<LanAead> m_sendAead;
    std::unique_ptr<LanAead> m_recvAead;
    bool m_writingSealed = false;
    quint64 m_sendCounter = 0;
    quint64 m_recvCounter = 0;
    bool m_sealedFrameSeen = false;
    bool m_receiveFailed = false;
    bool m_directoryListsDirect = false;
    bool m_quietUntilKeyed = false;
    QTimer *m_heartbeatTimer = nullptr;
    QTimer *m_watchdogTimer = nullptr;
    qint64 m_lastRecvMs = 0;
    qint64 m_lastWriteProgressMs = 0;
    qint64 m_lastHeartbeatMs = 0;
    qint64 m_closeStartMs = 0;
    LanProtocol::WatchdogMode m_watchdogMode = LanProtocol::RecvRequired;
    LanProtocol::CloseMode m_closeMode = LanProtocol::Abort;
    QString m_closeReason;
    QString m_closeSource;
    bool m_closing = false;
    bool m_disconnectedEmitted = false;
    LanProtocol::MessageType m_lastSentType = LanProtocol::Hello;
    // Last, so they stop before the buffers and ciphers they work on go.
    // Started with the first large frame, let go once large frames stop.
    std::unique_ptr<LanFrameSealer> m_sealer;
    std::unique_ptr<LanFrameOpener> m_opener;
};
