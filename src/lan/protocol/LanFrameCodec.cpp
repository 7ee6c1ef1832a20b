#include "lan/protocol/LanFrameCodec.h"

#include <QtEndian>

#include <cstring>

namespace {
quint16 lanFrameRead16(const char *p)
{
    return qFromBigEndian<quint16>(p);
}

quint32 lanFrameRead32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}
} // namespace

void LanFrameCodec::writeHeader(char *out, quint16 version, LanProtocol::MessageType type, quint16 flags,
                                quint32 payloadLength)
{
    std::memcpy(out, LanProtocol::Magic, 4);
    qToBigEndian<quint16>(version, out + 4);
    qToBigEndian<quint16>(static_cast<quint16>(type), out + 6);
    qToBigEndian<quint16>(flags, out + 8);
    qToBigEndian<quint32>(payloadLength, out + 10);
}

QByteArray LanFrameCodec::encode(const LanFrame &frame)
{
    const qsizetype length = frame.payload.size();
    QByteArray out(HeaderSize + length, Qt::Uninitialized);
    writeHeader(out.data(), frame.version, frame.type, frame.flags, static_cast<quint32>(length));
    if (length > 0)
        std::memcpy(out.data() + HeaderSize, frame.payload.constData(), size_t(length));
    return out;
}

QList<LanFrame> LanFrameCodec::takeFrames(QByteArray *buffer, QString *error)
{
    QList<LanFrame> frames;
    if (!buffer || buffer->size() < HeaderSize)
        return frames;

    // Walk by offset and cut the consumed bytes off once at the end, so a
    // buffer holding many small frames costs linear time, not quadratic.
    const char *data = buffer->constData();
    const qsizetype size = buffer->size();
    qsizetype offset = 0;
    while (size - offset >= HeaderSize) {
        const char *header = data + offset;
        if (std::memcmp(header, LanProtocol::Magic, 4) != 0) {
            if (error)
                *error = QStringLiteral("invalid frame magic");
            buffer->clear();
            return frames;
        }
        const auto type = static_cast<LanProtocol::MessageType>(lanFrameRead16(header + 6));
        const quint32 length = lanFrameRead32(header + 10);
        if (length > MaxPayloadBytes) {
            if (error) {
                *error = QStringLiteral("payload too large type=%1 payloadBytes=%2 max=%3")
                             .arg(LanProtocol::messageTypeName(type))
                             .arg(length)
                             .arg(MaxPayloadBytes);
            }
            buffer->clear();
            return frames;
        }
        if (size - offset - HeaderSize < qsizetype(length))
            break;
        LanFrame frame;
        frame.version = lanFrameRead16(header + 4);
        frame.type = type;
        frame.flags = lanFrameRead16(header + 8);
        frame.payload = QByteArray(header + HeaderSize, qsizetype(length));
        frames.append(std::move(frame));
        offset += HeaderSize + qsizetype(length);
    }
    if (offset > 0)
        buffer->remove(0, offset);
    return frames;
}
