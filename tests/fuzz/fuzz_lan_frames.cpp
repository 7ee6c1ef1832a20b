// Receive buffers of arbitrary bytes, delivered in two reads at a split
// point taken from the input: takeFrames never crashes, consumes whole
// frames only, and what it consumed re-encodes to the same bytes.
#include "lan/protocol/LanFrameCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t split = ((size_t(data[0]) << 8) | data[1]) % (size - 1);
    const char *stream = reinterpret_cast<const char *>(data + 2);
    const size_t length = size - 2;

    QByteArray buffer;
    QByteArray consumed;
    QString error;
    size_t offset = 0;
    for (size_t piece : {split, length - split}) {
        buffer.append(stream + offset, qsizetype(piece));
        offset += piece;
        const qsizetype before = buffer.size();
        const QByteArray snapshot = buffer;
        const QList<LanFrame> frames = LanFrameCodec::takeFrames(&buffer, &error);
        QByteArray reencoded;
        for (const LanFrame &frame : frames) {
            if (frame.payload.size() > qsizetype(LanFrameCodec::MaxPayloadBytes))
                abort();
            reencoded += LanFrameCodec::encode(frame);
        }
        if (reencoded != snapshot.left(reencoded.size()))
            abort();
        if (!error.isEmpty()) {
            if (!buffer.isEmpty())
                abort();
            return 0;
        }
        if (reencoded.size() != before - buffer.size())
            abort();
        consumed += reencoded;
    }
    return 0;
}
