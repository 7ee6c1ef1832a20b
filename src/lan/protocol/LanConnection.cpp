#include "lan/protocol/LanConnection.h"

#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanBufferPool.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnectionInternal.h"
#include "lan/protocol/LanFrame.h"
#include "lan/protocol/LanFrameCodec.h"
#include "lan/protocol/LanFrameOpener.h"
#include "lan/protocol/LanFrameSealer.h"
#include "lan/protocol/LanPeerAddress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {
const char *lanConnectionCloseModeWord(LanProtocol::CloseMode mode)
{
    return mode == LanProtocol::Graceful ? "graceful" : "abort";
}


// nonce = direction tag (4 bytes) ‖ counter (8 bytes, big-endian).
void lanConnectionMakeNonce(char *out, const char *tag, quint64 counter)
{
    std::memcpy(out, tag, 4);
    qToBigEndian<quint64>(counter, out + 4);
}


} // namespace

LanConnection::LanConnection(QTcpSocket *socket, Role role, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_role(role)
    , m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_sendPool(std::make_unique<LanBufferPool>(FramePoolSize))
{
    if (m_socket) {
        m_socket->setParent(this);
        // An accepted socket that closed while it waited to be taken in no
        // longer knows its peer: the address is the one kept at accept.
        m_peerHostAddress = LanPeerAddress::of(m_socket);
        // Without TCP_NODELAY each small frame behind a data frame waits
        // for the peer's delayed ACK (about 40 ms per file). Qt drops the
        // option on a socket that is not connected yet, so an outgoing
        // socket gets it again once it is.
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_peerHostAddress = m_socket->peerAddress();
        });
        connect(m_socket, &QTcpSocket::readyRead, this, &LanConnection::onReadyRead);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &LanConnection::onBytesWritten);
        connect(m_socket, &QTcpSocket::disconnected, this, &LanConnection::onSocketDisconnected);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &LanConnection::onSocketError);
        // Until the peer has proved its secret the socket buffers little;
        // the keys lift the bound.
        m_socket->setReadBufferSize(PreAuthSocketReadBufferBytes);
    }
    const qint64 now = LanClock::nowMs();
    m_lastRecvMs = now;
    m_lastWriteProgressMs = now;
    m_lastHeartbeatMs = now;

    m_heartbeatTimer = new QTimer(this);
    m_heartbeatTimer->setInterval(int(HeartbeatIntervalMs));
    connect(m_heartbeatTimer, &QTimer::timeout, this, &LanConnection::onHeartbeat);
    m_heartbeatTimer->start();
    m_watchdogTimer = new QTimer(this);
    m_watchdogTimer->setInterval(int(WatchdogIntervalMs));
    connect(m_watchdogTimer, &QTimer::timeout, this, &LanConnection::onWatchdog);
    m_watchdogTimer->start();
    connect(LanClock::instance(), &LanClock::advanced, this, &LanConnection::onClockAdvanced);
}

LanConnection::~LanConnection()
{
    dropOpening();
    if (m_sealer)
        m_sealer->drop(); // frames still being sealed go with the link
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

QString LanConnection::peerAddress() const
{
    if (!m_socket)
        return QString();
    const QHostAddress live = m_socket->peerAddress();
    return LanPeerAddress::normalized(live.isNull() ? m_peerHostAddress : live);
}

QString LanConnection::peerAddressText() const
{
    const QHostAddress live = m_socket ? m_socket->peerAddress() : QHostAddress();
    return LanPeerAddress::text(live.isNull() ? m_peerHostAddress : live);
}

quint16 LanConnection::peerPort() const
{
    return m_socket ? m_socket->peerPort() : 0;
}

bool LanConnection::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_closing;
}

bool LanConnection::isSocketConnected() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState
        && m_socket->state() != QAbstractSocket::ClosingState;
}

qint64 LanConnection::bytesToWrite() const
{
    return (m_socket ? m_socket->bytesToWrite() : 0) + (m_sealer ? m_sealer->queuedBytes() : 0);
}

qint64 LanConnection::queuedWriteBytes() const
{
    return bytesToWrite();
}

void LanConnection::pushQueuedBytes()
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() > 0)
        m_socket->flush();
}

bool LanConnection::canSendPayload() const
{
    return isOpen() && bytesToWrite() < SendPayloadQueueLimit;
}

bool LanConnection::canQueueBulkFrame() const
{
    return isOpen() && bytesToWrite() < BulkQueueLimit;
}

qint64 LanConnection::lastRecvAgoMs() const
{
    return LanClock::nowMs() - m_lastRecvMs;
}

qint64 LanConnection::lastWriteProgressAgoMs() const
{
    return LanClock::nowMs() - m_lastWriteProgressMs;
}

void LanConnection::setWatchdogMode(LanProtocol::WatchdogMode mode)
{
    m_watchdogMode = mode;
}

bool LanConnection::setSessionKeys(const QByteArray &sendKey, const QByteArray &recvKey)
{
    if (m_sendAead || m_recvAead)
        return false;
    if (sendKey.size() != LanAead::KeySize || recvKey.size() != LanAead::KeySize)
        return false;
    auto sendAead = std::make_unique<LanAead>(sendKey);
    auto recvAead = std::make_unique<LanAead>(recvKey);
    // A cipher thread that finished checking a frame has it delivered here.
    auto opener = std::make_unique<LanFrameOpener>(recvKey, [this] {
        QMetaObject::invokeMethod(this, [this] { deliverOpened(DeliverWait::None); }, Qt::QueuedConnection);
    });
    // And one that finished sealing a frame has it written.
    auto sealer = std::make_unique<LanFrameSealer>(sendKey, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                writeSealedFrames(SealWait::None);
                pushQueuedBytes();
            },
            Qt::QueuedConnection);
    });
    if (!sendAead->isValid() || !recvAead->isValid() || !opener->isValid() || !sealer->isValid())
        return false;
    m_sendAead = std::move(sendAead);
    m_recvAead = std::move(recvAead);
    m_opener = std::move(opener);
    m_sealer = std::move(sealer);
    m_sendCounter = 0;
    m_recvCounter = 0;
    if (m_socket)
        m_socket->setReadBufferSize(SocketReadBufferBytes);
    return true;
}

bool LanConnection::hasSessionKeys() const
{
    return m_sendAead != nullptr;
}

qint64 LanConnection::receivePayloadLimit() const
{
    return m_recvAead ? MaxPayloadBytes : PreAuthMaxPayloadBytes;
}

bool LanConnection::sendJson(LanProtocol::MessageType type, const QJsonObject &payload)
{
    return sendFrame(type, QJsonDocument(payload).toJson(QJsonDocument::Compact), false);
}

bool LanConnection::sendJsonText(LanProtocol::MessageType type, const QByteArray &compactJsonObject)
{
    return sendFrame(type, compactJsonObject, false);
}

bool LanConnection::sendBinary(LanProtocol::MessageType type, const QByteArray &payload)
{
    return sendFrame(type, payload, true);
}

QByteArray LanConnection::takeBinaryFrame(qsizetype payloadCapacity)
{
    static_assert(BinaryFramePayloadOffset == LanFrameCodec::HeaderSize + LanAead::NonceSize);
    return m_sendPool->take(BinaryFramePayloadOffset + std::max<qsizetype>(payloadCapacity, 0) + LanAead::TagSize);
}

void LanConnection::returnBinaryFrame(const QByteArray &frame)
{
    if (frame.size() >= LanConnectionInternal::LargeFrameBytes)
        m_sendPool->keep(frame);
}

bool LanConnection::sendBinaryFrame(LanProtocol::MessageType type, QByteArray frame, qsizetype payloadSize)
{
    if (payloadSize < 0 || frame.size() < BinaryFramePayloadOffset + payloadSize)
        return false;
    const QByteArrayView payload(frame.constData() + BinaryFramePayloadOffset, payloadSize);
    if (!m_sendAead || !frame.isDetached())
        return sendFrame(type, payload, true);
    // Room for the tag behind the payload; within the capacity the bytes
    // stay where they are.
    frame.resize(BinaryFramePayloadOffset + payloadSize + LanAead::TagSize);
    return sendFrame(type, QByteArrayView(frame.constData() + BinaryFramePayloadOffset, payloadSize), true, &frame);
}

bool LanConnection::sendFrame(LanProtocol::MessageType type, QByteArrayView payload, bool binary, QByteArray *inPlace)
{
    // Frames handed to the sealer leave before anything sealed after them.
    // A small frame waits until all of them are written; a large one is
    // handed over behind them (waiting for the oldest only when enough are
    // under way), and what is sealed by then is written on the way out of
    // this call, whichever way it leaves.
    const bool sealsOnWorker = inPlace && m_sendAead && m_sealer
        && BinaryFramePayloadOffset + payload.size() + LanAead::TagSize >= LanConnectionInternal::LargeFrameBytes;
    if (sealsOnWorker ? !makeRoomForSealing() : !settleSealing())
        return false;
    const auto writeFinished = qScopeGuard([this, sealsOnWorker] {
        if (sealsOnWorker)
            writeSealedFrames(SealWait::None);
    });
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_closing)
        return false;
    const QString typeName = LanProtocol::messageTypeName(type);
    if (payload.size() > MaxPayloadBytes) {
        qWarning().noquote() << QStringLiteral("[LAN] frame rejected before send type=%1 payloadBytes=%2 max=%3")
                                    .arg(typeName)
                                    .arg(payload.size())
                                    .arg(MaxPayloadBytes);
        emit protocolError(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "送信メッセージが大きすぎます。")));
        return false;
    }
    quint16 flags = binary ? LanFrame::FlagBinary : 0;
    QByteArray encoded;
    if (m_sendAead) {
        const qint64 encodedSize = LanFrameCodec::HeaderSize + payload.size() + LanAead::Overhead;
        if (encodedSize > MaxEncodedBytes) {
            qWarning().noquote() << QStringLiteral("[LAN] frame rejected before send type=%1 encodedBytes=%2 max=%3")
                                        .arg(typeName)
                                        .arg(encodedSize)
                                        .arg(MaxEncodedBytes);
            emit protocolError(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "送信メッセージが大きすぎます。")));
            return false;
        }
        if (m_sendCounter >= MaxSealedRecords - 1) {
            // The last counter value is never used: the link ends instead
            // and the peers connect again under fresh keys.
            emit protocolError(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "メッセージの暗号化に失敗しました。")));
            close(QStringLiteral("record-limit"), LanProtocol::Abort, QStringLiteral("LanConnection::sendFrame"));
            return false;
        }
        flags |= LanFrame::FlagEncrypted;
        if (inPlace)
            encoded = std::move(*inPlace); // the payload's bytes stay where they are
        else if (encodedSize >= LanConnectionInternal::LargeFrameBytes)
            encoded = m_sendPool->take(encodedSize);
        else
            encoded = QByteArray(encodedSize, Qt::Uninitialized);
        if (encoded.size() != encodedSize || !encoded.isDetached())
            return false;
        const quint32 sealedLength = quint32(payload.size() + LanAead::Overhead);
        LanFrameCodec::writeHeader(encoded.data(), LanProtocol::FrameVersion, type, flags, sealedLength);
        char nonce[LanAead::NonceSize];
        lanConnectionMakeNonce(nonce, m_role == Outgoing ? ClientToHostTag : HostToClientTag, m_sendCounter);
        if (sealsOnWorker) {
            // Sealed on a cipher thread while the caller reads its next
            // chunk; written once it is done, before anything sealed after
            // it. Its counter is used from here on.
            m_sealer->post(type, std::move(encoded), payload.size(), QByteArrayView(nonce, LanAead::NonceSize));
            ++m_sendCounter;
            return true;
        }
        if (!m_sendAead->sealTo(encoded.data() + LanFrameCodec::HeaderSize,
                                QByteArrayView(nonce, LanAead::NonceSize),
                                QByteArrayView(encoded.constData(), LanFrameCodec::HeaderSize), payload)) {
            emit protocolError(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "メッセージの暗号化に失敗しました。")));
            return false;
        }
        // The counter moves on once a nonce has been used, whether or not
        // the socket takes the frame: a nonce is never sealed with twice.
        ++m_sendCounter;
    } else {
        LanFrame frame;
        frame.version = LanProtocol::FrameVersion;
        frame.type = type;
        frame.flags = flags;
        frame.payload = payload.toByteArray();
        encoded = LanFrameCodec::encode(frame);
        if (encoded.size() > MaxEncodedBytes) {
            qWarning().noquote() << QStringLiteral("[LAN] frame rejected before send type=%1 encodedBytes=%2 max=%3")
                                        .arg(typeName)
                                        .arg(encoded.size())
                                        .arg(MaxEncodedBytes);
            emit protocolError(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "送信メッセージが大きすぎます。")));
            return false;
        }
    }
    return writeEncoded(type, encoded, binary, payload.size());
}

bool LanConnection::makeRoomForSealing()
{
    if (m_sealer && m_sealer->framesAhead() >= LanFrameSealer::MaxFramesAhead)
        return writeSealedFrames(SealWait::Oldest);
    return true;
}

bool LanConnection::writeSealedFrames(SealWait wait)
{
    // A write that ends the link closes it, and a close writes what is
    // sealed: that inner call finds this one at work and leaves it to it.
    if (!m_sealer || m_writingSealed)
        return true;
    m_writingSealed = true;
    const auto idle = qScopeGuard([this] { m_writingSealed = false; });
    bool mayWait = wait != SealWait::None;
    LanFrameSealer::Sealed sealed;
    for (;;) {
        const LanFrameSealer::Next next = m_sealer->takeNext(&sealed, mayWait);
        if (next == LanFrameSealer::Next::Failed) {
            // Its counter is used: nothing sealed after it could be opened.
            m_sealer->drop();
            m_writingSealed = false;
            emit protocolError(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "メッセージの暗号化に失敗しました。")));
            close(QStringLiteral("seal-failed"), LanProtocol::Abort, QStringLiteral("LanConnection::writeSealedFrames"));
            return false;
        }
        if (next != LanFrameSealer::Next::Ready)
            return true;
        if (wait == SealWait::Oldest)
            mayWait = false;
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
            return false; // the link is gone; the frames go with it
        if (!writeEncoded(sealed.type, sealed.frame, true, sealed.payloadSize))
            return false;
    }
}

bool LanConnection::settleSealing()
{
    return writeSealedFrames(SealWait::All);
}

bool LanConnection::writeEncoded(LanProtocol::MessageType type, const QByteArray &encoded, bool binary,
                                 qsizetype payloadSize)
{
    const qint64 written = m_socket->write(encoded);
    if (encoded.size() >= LanConnectionInternal::LargeFrameBytes) {
        if (m_sendAead)
            m_sendPool->keep(encoded);
        m_lastLargeFrameMs = LanClock::nowMs();
    }
    if (written != encoded.size()) {
        if (m_sendAead && written > 0) {
            // Part of a sealed frame is on its way: the stream cannot be
            // resynchronised, so the link ends.
            close(QStringLiteral("write-failed"), LanProtocol::Abort, QStringLiteral("LanConnection::sendFrame"));
        }
        return false;
    }
    m_lastSentType = type;
    if (binary)
        emit payloadBytesSent(payloadSize);
    return true;
}

bool LanConnection::sendHeartbeat()
{
    m_lastHeartbeatMs = LanClock::nowMs();
    QJsonObject body;
    body.insert(QStringLiteral("ts"), m_lastHeartbeatMs);
    return sendFrame(LanProtocol::Heartbeat, QJsonDocument(body).toJson(QJsonDocument::Compact), false);
}

void LanConnection::onBytesWritten(qint64 bytes)
{
    if (bytes > 0)
        m_lastWriteProgressMs = LanClock::nowMs();
    if (m_closing && m_closeMode == LanProtocol::Graceful && m_socket
        && m_socket->state() != QAbstractSocket::UnconnectedState && m_socket->bytesToWrite() == 0)
        beginGracefulDisconnect();
    emit writeReady();
}

void LanConnection::onSocketDisconnected()
{
    if (m_socket && !m_receiveBuffer.isEmpty())
        processReceiveBuffer();
    // What came in whole before the end is delivered before the end is.
    deliverOpened(DeliverWait::All);
    logClose("socket-disconnected");
    const QString reason = m_closing
        ? m_closeReason
        : LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "接続が切断されました。"));
    emitDisconnectedOnce(reason);
}

void LanConnection::onSocketError()
{
    if (m_disconnectedEmitted || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (!isQuiet())
        qDebug() << "LAN socket error:" << m_socket->errorString() << "closing=" << m_closing
                 << "source=" << m_closeSource << "mode=" << int(m_closeMode);
    if (error == QAbstractSocket::RemoteHostClosedError) {
        if (!m_closing) {
            m_closing = true;
            m_closeMode = LanProtocol::Graceful;
            m_closeReason = LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "接続が切れました。"));
            m_closeSource = QStringLiteral("LanConnection::onSocketError");
            m_closeStartMs = LanClock::nowMs();
            logClose("remote-host-closed");
        }
        return;
    }
    if (m_closing && m_closeMode == LanProtocol::Graceful)
        return;
    m_closing = true;
    m_closeMode = LanProtocol::Abort;
    const QString text = m_socket->errorString();
    emitDisconnectedOnce(text.isEmpty()
                             ? LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "接続先との通信が切断されました。"))
                             : text);
}

void LanConnection::onHeartbeat()
{
    // A manual clock drives the heartbeat through onClockAdvanced instead.
    if (LanClock::isManual())
        return;
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_closing)
        sendHeartbeat();
    // A link that no longer moves large frames keeps no frame buffers and
    // no cipher threads.
    if (LanClock::nowMs() - m_lastLargeFrameMs > HeartbeatIntervalMs) {
        m_sendPool->clear();
        if (m_sealer)
            m_sealer->releaseIdle();
        if (m_opener)
            m_opener->releaseIdle();
    }
}

void LanConnection::onClockAdvanced(qint64 nowMs)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_closing
        && nowMs - m_lastHeartbeatMs >= HeartbeatIntervalMs)
        sendHeartbeat();
    onWatchdog();
}

void LanConnection::onWatchdog()
{
    const qint64 now = LanClock::nowMs();
    if (m_closing && m_closeMode == LanProtocol::Graceful) {
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState && m_socket->bytesToWrite() == 0)
            beginGracefulDisconnect();
        if (!m_disconnectedEmitted && now - m_closeStartMs > GracefulCloseLimitMs) {
            logClose("graceful-timeout-abort");
            abortSocket(m_closeReason.isEmpty()
                            ? LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "切断の完了を待てませんでした。"))
                            : m_closeReason);
        }
        return;
    }
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_closing)
        return;
    const qint64 silence = now - m_lastRecvMs;
    const qint64 stall = now - m_lastWriteProgressMs;
    if (silence > WatchdogTimeoutMs && (m_watchdogMode == LanProtocol::RecvRequired || stall > WatchdogTimeoutMs)) {
        if (!isQuiet())
            qWarning().noquote()
                << QStringLiteral("[LAN] watchdog timeout lastRecvAgoMs=%1 lastWriteAgoMs=%2 bytesToWrite=%3 mode=%4 "
                                  "timeoutMs=%5 thread=%6")
                       .arg(silence)
                       .arg(stall)
                       .arg(m_socket->bytesToWrite())
                       .arg(m_watchdogMode == LanProtocol::RecvRequired ? QStringLiteral("RecvRequired")
                                                                        : QStringLiteral("RecvOrSendProgress"))
                       .arg(WatchdogTimeoutMs)
                       .arg(QString::number(quintptr(QThread::currentThreadId()), 16));
        close(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "通信がタイムアウトしました。")), LanProtocol::Abort,
              QStringLiteral("LanConnection::onWatchdog"));
    }
}

void LanConnection::close(const QString &reason, LanProtocol::CloseMode mode, const QString &source)
{
    settleSealing(); // frames being sealed go out before any close
    if (m_closing) {
        if (mode == LanProtocol::Graceful || m_closeMode == LanProtocol::Abort)
            return;
        if (!source.isEmpty())
            m_closeSource = source;
        if (!reason.isEmpty())
            m_closeReason = reason;
        abortSocket(m_closeReason);
        return;
    }
    m_closeMode = mode;
    m_closing = true;
    m_closeReason = reason;
    m_closeSource = source;
    m_closeStartMs = LanClock::nowMs();
    logClose("requested");
    if (mode == LanProtocol::Graceful && m_socket)
        beginGracefulDisconnect();
    else
        abortSocket(reason);
}

void LanConnection::abortSocket(const QString &reason)
{
    settleSealing();
    m_closeMode = LanProtocol::Abort;
    if (!reason.isEmpty())
        m_closeReason = reason;
    logClose("abort");
    if (m_socket) {
        // A last Cancel or Error queued just before the abort still gets its
        // chance: what the kernel takes without blocking is handed over
        // before the socket's buffer is discarded.
        if (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesToWrite() > 0)
            m_socket->flush();
        // The socket's own disconnected signal would arrive inside abort();
        // the reason below is the one that counts.
        const bool blocked = m_socket->blockSignals(true);
        m_socket->abort();
        m_socket->blockSignals(blocked);
    }
    emitDisconnectedOnce(m_closeReason);
}

void LanConnection::beginGracefulDisconnect()
{
    if (!m_socket) {
        emitDisconnectedOnce(m_closeReason);
        return;
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        logClose("already-unconnected");
        emitDisconnectedOnce(m_closeReason);
        return;
    }
    if (m_socket->bytesToWrite() > 0) {
        logClose("wait-for-flush");
        return;
    }
    if (m_socket->state() == QAbstractSocket::ClosingState)
        return;
    logClose("disconnectFromHost");
    m_socket->disconnectFromHost();
}

void LanConnection::emitDisconnectedOnce(const QString &reason)
{
    if (m_disconnectedEmitted)
        return;
    m_disconnectedEmitted = true;
    m_closing = true;
    emit disconnected(reason);
}

void LanConnection::logClose(const char *phase) const
{
    if (isQuiet())
        return;
    const QString line = QStringLiteral("[LAN] close conn=%1 mode=%2 source=%3 reason=%4 bytesToWrite=%5 lastSent=%6 "
                                        "lastRecvAgoMs=%7 lastWriteAgoMs=%8 socketState=%9 %10")
                             .arg(m_id, QLatin1String(lanConnectionCloseModeWord(m_closeMode)),
                                  m_closeSource.isEmpty() ? QStringLiteral("(unspecified)") : m_closeSource,
                                  m_closeReason.isEmpty() ? QStringLiteral("(empty)") : m_closeReason,
                                  QString::number(bytesToWrite()), LanProtocol::messageTypeName(m_lastSentType),
                                  QString::number(lastRecvAgoMs()), QString::number(lastWriteProgressAgoMs()),
                                  QString::number(m_socket ? int(m_socket->state()) : -1), QLatin1String(phase));
    qInfo().noquote() << line;
}
