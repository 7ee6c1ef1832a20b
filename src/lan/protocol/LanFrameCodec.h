#pragma once

#include "lan/protocol/LanFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Frames on the wire: "PMLT", version, type, flags (16 bits each) and the
// payload length (32 bits), big-endian, then the payload. Stateless.
class LanFrameCodec
{
public:
    static constexpr int HeaderSize = 14;
    static constexpr quint32 MaxPayloadBytes = 16u * 1024u * 1024u;

    // Header and a copy of the payload. Callers keep the payload within
    // MaxPayloadBytes.
    static QByteArray encode(const LanFrame &frame);
    // Writes the 14 header bytes for a payload of the given length at out.
    static void writeHeader(char *out, quint16 version, LanProtocol::MessageType type, quint16 flags,
                            quint32 payloadLength);

    // Cuts the complete frames at the front of the buffer and removes their
    // bytes (once per call); an incomplete frame stays. On a bad magic or an
    // oversized length the error is set (never cleared), the buffer is
    // emptied and the frames cut before the fault are still returned.
    static QList<LanFrame> takeFrames(QByteArray *buffer, QString *error);
};
