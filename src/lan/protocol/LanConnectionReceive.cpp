// The receiving half of LanConnection: taking bytes in, cutting frames,
// checking and opening them and delivering them in order.

#include "lan/protocol/LanConnection.h"

#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnectionInternal.h"
#include "lan/protocol/LanDirectoryListJson.h"
#include "lan/protocol/LanFrame.h"
#include "lan/protocol/LanFrameCodec.h"
#include "lan/protocol/LanFrameOpener.h"
#include "platform/SocketDirectRead.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstring>

void LanConnection::onReadyRead()
{
    if (!m_socket)
        return;
    qint64 available = m_socket->bytesAvailable();
    // A large frame coming in takes its bytes into a buffer of its own.
    if (available > 0 && m_opener && m_opener->receiving() && !m_receiveFailed) {
        const qint64 part = std::min<qint64>(available, m_opener->missingBytes());
        const qint64 got = m_socket->read(m_opener->receivePointer(), part);
        if (got > 0)
            m_opener->arrived(got);
        available = got == part ? available - part : 0;
    }
    // The rest straight into the receive buffer: no temporary array per read.
    if (available > 0) {
        const qsizetype before = m_receiveBuffer.size();
        m_receiveBuffer.resize(before + available);
        const qint64 got = m_socket->read(m_receiveBuffer.data() + before, available);
        m_receiveBuffer.resize(before + std::max<qint64>(got, 0));
    }
    m_lastRecvMs = LanClock::nowMs();
    processReceiveBuffer();
    // The rest of a large frame comes straight from the kernel into its
    // buffer, without a pass through the socket's own buffer; a few frames
    // per turn, so timers and writes still get theirs.
    for (int frames = 0; frames < DirectReadFramesPerTurn && readFrameRestDirectly(); ++frames)
        processReceiveBuffer();
}

bool LanConnection::takeInWaitingBytes()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_closing || m_receiveFailed
        || m_inReceive || m_recvAead)
        return false;
    // The bytes keep their order: what the socket buffered already, then
    // what the kernel holds.
    const qsizetype before = m_receiveBuffer.size();
    const qint64 room = LanFrameCodec::HeaderSize + PreAuthMaxPayloadBytes - before;
    if (room <= 0)
        return false;
    m_receiveBuffer.resize(before + room);
    qint64 got = m_socket->read(m_receiveBuffer.data() + before, room);
    got = std::max<qint64>(got, 0);
    if (got < room && m_socket->bytesAvailable() == 0)
        got += std::max<qint64>(
            readSocketNow(m_socket->socketDescriptor(), m_receiveBuffer.data() + before + got, room - got), 0);
    m_receiveBuffer.resize(before + got);
    if (got <= 0)
        return false;
    m_lastRecvMs = LanClock::nowMs();
    processReceiveBuffer();
    return true;
}

bool LanConnection::readFrameRestDirectly()
{
    if (!m_socket || !m_opener || m_receiveFailed || m_inReceive || m_closing)
        return false;
    const qintptr descriptor = m_socket->socketDescriptor();
    while (m_opener->receiving()) {
        const qint64 got = readSocketNow(descriptor, m_opener->receivePointer(), m_opener->missingBytes());
        if (got <= 0)
            return false;
        m_lastRecvMs = LanClock::nowMs();
        if (m_opener->arrived(got))
            return true;
    }
    return false;
}

void LanConnection::processReceiveBuffer()
{
    // Once a read failed, the stream is no longer trusted: nothing after
    // that point is ever delivered, also not bytes still buffered.
    if (m_receiveFailed) {
        dropOpening();
        m_receiveBuffer.clear();
        return;
    }
    // A receiver that closes from inside a signal may make the socket report
    // its end at once; the frames of this pass are still being delivered.
    if (m_inReceive)
        return;

    // First the headers: a fault anywhere in this read drops all of it.
    QList<FrameView> frames;
    QString error;
    bool heldAtPreAuthLimit = false;
    const qint64 limit = receivePayloadLimit();
    const char *data = m_receiveBuffer.constData();
    const qsizetype size = m_receiveBuffer.size();
    qsizetype offset = 0;
    while (size - offset >= LanFrameCodec::HeaderSize) {
        const char *header = data + offset;
        if (std::memcmp(header, LanProtocol::Magic, 4) != 0) {
            error = QStringLiteral("invalid frame magic");
            break;
        }
        const auto type = static_cast<LanProtocol::MessageType>(qFromBigEndian<quint16>(header + 6));
        const quint32 length = qFromBigEndian<quint32>(header + 10);
        if (qint64(length) > limit) {
            // A frame behind the one that completes authentication may be
            // larger: it is judged again once the frames before it are in.
            if (!frames.isEmpty() && length <= LanFrameCodec::MaxPayloadBytes) {
                heldAtPreAuthLimit = true;
                break;
            }
            error = QStringLiteral("payload too large type=%1 payloadBytes=%2 max=%3")
                        .arg(LanProtocol::messageTypeName(type))
                        .arg(length)
                        .arg(limit);
            break;
        }
        if (size - offset - LanFrameCodec::HeaderSize < qsizetype(length)) {
            // Room for the whole frame and the start of the next one, so the
            // reads that complete a large frame never move what already
            // arrived. Only once a quarter of the frame is here: a bare
            // header never makes this end set memory aside.
            const qsizetype frameSize = LanFrameCodec::HeaderSize + qsizetype(length);
            if (offset == 0 && size >= frameSize / 4 && m_receiveBuffer.capacity() < 2 * frameSize) {
                m_receiveBuffer.reserve(2 * frameSize);
                data = m_receiveBuffer.constData();
            }
            break;
        }
        FrameView frame;
        frame.version = qFromBigEndian<quint16>(header + 4);
        frame.type = type;
        frame.flags = qFromBigEndian<quint16>(header + 8);
        frame.payload = QByteArrayView(header + LanFrameCodec::HeaderSize, qsizetype(length));
        frames.append(frame);
        offset += LanFrameCodec::HeaderSize + qsizetype(length);
    }

    if (!error.isEmpty()) {
        // On a keyed link a frame cut before the fault that does not open is
        // what went wrong (a length changed in transit shifts every header
        // behind it): it is reported as the record failure it is. That may
        // be a large frame still being opened, which came before.
        deliverOpened(DeliverWait::All);
        if (m_receiveFailed)
            return;
        if (m_recvAead) {
            for (const FrameView &frame : frames) {
                QString failText;
                if (!openRecord(frame, &m_openedPayload, &failText)) {
                    failRecord(failText);
                    return;
                }
            }
        }
        m_receiveFailed = true;
        dropOpening();
        m_receiveBuffer.clear();
        emit protocolError(error);
        close(error, LanProtocol::Abort, QString());
        return;
    }

    // Large frames opened by now go first.
    deliverOpened(DeliverWait::None);
    m_inReceive = true;
    for (const FrameView &frame : frames) {
        if (!deliverFrame(frame))
            break;
    }
    m_inReceive = false;
    if (m_receiveFailed) {
        dropOpening();
        m_receiveBuffer.clear();
    } else if (offset > 0) {
        // The rest (the start of the next frame) moves to the front of the
        // same allocation, which keeps its capacity for the next frame.
        const qsizetype rest = m_receiveBuffer.size() - offset;
        char *bytes = m_receiveBuffer.data();
        std::memmove(bytes, bytes + offset, size_t(rest));
        m_receiveBuffer.resize(rest);
    }
    beginLargeFrame();
    if (heldAtPreAuthLimit && !m_receiveFailed)
        processReceiveBuffer();
}

bool LanConnection::openSealedFrame(const FrameView &frame, QByteArray *plaintext)
{
    if (frame.payload.size() < LanAead::Overhead || m_recvCounter >= MaxSealedRecords - 1)
        return false;
    const char *expectedTag = m_role == Outgoing ? HostToClientTag : ClientToHostTag;
    const char *nonce = frame.payload.data();
    if (std::memcmp(nonce, expectedTag, 4) != 0)
        return false;
    if (qFromBigEndian<quint64>(nonce + 4) != m_recvCounter)
        return false;
    // The header as it came over the wire: every field was decoded from it
    // and the magic checked, so writing it again gives the same 14 bytes.
    char header[LanFrameCodec::HeaderSize];
    LanFrameCodec::writeHeader(header, frame.version, frame.type, frame.flags, quint32(frame.payload.size()));
    if (!m_recvAead->open(QByteArrayView(header, LanFrameCodec::HeaderSize), frame.payload, plaintext))
        return false;
    ++m_recvCounter;
    return true;
}

void LanConnection::failRecord(const QString &userText)
{
    m_receiveFailed = true;
    dropOpening();
    m_receiveBuffer.clear();
    emit protocolError(userText);
    close(QStringLiteral("decrypt"), LanProtocol::Abort, QString());
}

bool LanConnection::openRecord(const FrameView &frame, QByteArray *payload, QString *failText)
{
    if (frame.flags & LanFrame::FlagEncrypted) {
        if (!m_recvAead) {
            *failText = LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "暗号化メッセージを復号できません。"));
            return false;
        }
        if (!openSealedFrame(frame, payload)) {
            *failText = LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "メッセージの復号に失敗しました。"));
            return false;
        }
        m_sealedFrameSeen = true;
        return true;
    }
    // After keying only a Heartbeat or an Error that the peer sent before it
    // installed its own keys may still come in plain.
    if (m_recvAead
        && (m_sealedFrameSeen || (frame.type != LanProtocol::Heartbeat && frame.type != LanProtocol::Error))) {
        *failText = LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "メッセージの復号に失敗しました。"));
        return false;
    }
    *payload = frame.payload.toByteArray();
    return true;
}

bool LanConnection::deliverFrame(const FrameView &frame)
{
    if (m_receiveFailed)
        return false;
    QString failText;
    if (!openRecord(frame, &m_openedPayload, &failText)) {
        failRecord(failText);
        return false;
    }
    // Behind a large frame still being opened it waits its turn.
    if (m_opener && m_opener->hasQueued()) {
        m_opener->queueOpened(frame.type, frame.flags, m_openedPayload);
        return true;
    }
    return deliverPayload(frame.type, frame.flags, m_openedPayload);
}

bool LanConnection::deliverPayload(LanProtocol::MessageType type, quint16 flags, const QByteArray &payload)
{
    if ((flags & LanFrame::FlagBinary) || type == LanProtocol::FileChunk) {
        emit binaryReceived(type, payload);
        return true;
    }
    if (m_directoryListsDirect && type == LanProtocol::ListDirectoryResponse) {
        // A large folder's answer is megabytes of text: read without a
        // document in between. Text the reader does not take goes the
        // general way below, with its checks.
        LanDirectoryListResult listing;
        if (LanDirectoryListJson::parse(payload, &listing)) {
            emit directoryListReceived(listing);
            return true;
        }
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        m_receiveFailed = true;
        dropOpening();
        m_receiveBuffer.clear();
        emit protocolError(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "不正なメッセージです。")));
        close(QStringLiteral("bad-json"), LanProtocol::Abort, QString());
        return false;
    }
    emit jsonReceived(type, document.object());
    return true;
}

void LanConnection::deliverOpened(DeliverWait wait)
{
    if (!m_opener || m_inReceive || m_receiveFailed || m_disconnectedEmitted)
        return;
    m_inReceive = true;
    LanFrameOpener::Delivery next;
    bool mayWait = wait != DeliverWait::None;
    for (;;) {
        const int aheadBefore = m_opener->framesAhead();
        const LanFrameOpener::Next taken = m_opener->takeNext(&next, mayWait);
        if (taken == LanFrameOpener::Next::Failed) {
            m_inReceive = false;
            failRecord(LanConnectionInternal::text(QT_TRANSLATE_NOOP("QObject", "メッセージの復号に失敗しました。")));
            return;
        }
        if (taken != LanFrameOpener::Next::Ready)
            break;
        if (wait == DeliverWait::Oldest && m_opener->framesAhead() < aheadBefore)
            mayWait = false;
        if (!deliverPayload(next.type, next.flags, next.payload) || m_receiveFailed || !m_opener)
            break;
    }
    m_inReceive = false;
}

void LanConnection::dropOpening()
{
    if (m_opener)
        m_opener->drop();
}

void LanConnection::beginLargeFrame()
{
    if (m_receiveFailed || !m_recvAead || !m_opener || m_opener->receiving())
        return;
    constexpr qsizetype cipherStart = LanFrameCodec::HeaderSize + LanAead::NonceSize;
    if (m_receiveBuffer.size() < cipherStart || std::memcmp(m_receiveBuffer.constData(), LanProtocol::Magic, 4) != 0)
        return;
    const char *data = m_receiveBuffer.constData();
    const quint16 flags = qFromBigEndian<quint16>(data + 8);
    const quint32 length = qFromBigEndian<quint32>(data + 10);
    // Only a large sealed frame still coming in, with the nonce this end
    // expects next; anything else is judged whole once it is in.
    if (!(flags & LanFrame::FlagEncrypted) || qsizetype(length) < LanConnectionInternal::LargeFrameBytes
        || qint64(length) > receivePayloadLimit() || m_receiveBuffer.size() >= LanFrameCodec::HeaderSize + qsizetype(length)
        || m_recvCounter >= MaxSealedRecords - 1)
        return;
    const char *nonce = data + LanFrameCodec::HeaderSize;
    if (std::memcmp(nonce, m_role == Outgoing ? HostToClientTag : ClientToHostTag, 4) != 0
        || qFromBigEndian<quint64>(nonce + 4) != m_recvCounter)
        return;
    if (m_opener->framesAhead() >= LanFrameOpener::MaxFramesAhead) {
        // Enough frames set aside: the oldest is finished and delivered
        // first. Delivering may end the link.
        deliverOpened(DeliverWait::Oldest);
        if (m_receiveFailed || m_closing || !m_opener || m_opener->framesAhead() >= LanFrameOpener::MaxFramesAhead)
            return;
        data = m_receiveBuffer.constData();
    }
    // The header as it came is the associated data: the frame checks
    // write exactly these 14 bytes again from the fields they read.
    if (!m_opener->begin(data, length,
                         QByteArrayView(data + LanFrameCodec::HeaderSize, m_receiveBuffer.size() - LanFrameCodec::HeaderSize)))
        return;
    // Its counter is taken: every byte from here on belongs to it.
    ++m_recvCounter;
    m_sealedFrameSeen = true;
    m_lastLargeFrameMs = LanClock::nowMs();
    m_receiveBuffer.resize(0);
}
