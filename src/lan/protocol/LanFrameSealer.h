#pragma once

#include "lan/protocol/LanProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>

class LanCipherLanes;

// The sending half of a keyed link's large frames: each is sealed in place
// on one of two cipher threads (frames alternate between them) while the
// socket thread writes the frames sealed before it and the sender reads
// its next chunk. Frames come out in the order they went in, which is
// their counter order, so the peer opens them in turn.
//
// Lives on the socket thread; the cipher threads touch nothing but the
// frames handed to them. The caller writes each frame's header and picks
// its nonce (the link's counter) before handing it over.
class LanFrameSealer
{
public:
    // Frames between hand-over and write: past this the socket thread
    // waits for the oldest before it hands over another.
    static constexpr int MaxFramesAhead = 3;

    struct Sealed
    {
        LanProtocol::MessageType type = LanProtocol::FileChunk;
        QByteArray frame;
        qsizetype payloadSize = 0;
    };
    enum class Next {
        Nothing, // nothing handed over
        Pending, // the frame in front is still being sealed
        Ready,   // *sealed holds the frame in front, taken off the queue
        Failed,  // sealing the frame in front failed: its counter is used
    };

    // frameSealed runs on a cipher thread each time a frame is sealed (to
    // post a note to the socket thread); it must not call back into this.
    LanFrameSealer(QByteArrayView sendKey, std::function<void()> frameSealed);
    ~LanFrameSealer();
    LanFrameSealer(const LanFrameSealer &) = delete;
    LanFrameSealer &operator=(const LanFrameSealer &) = delete;

    bool isValid() const;

    // frame: header (14 bytes, written), room for the nonce, the payload
    // (payloadSize bytes) and room for the tag; sealed where it lies.
    void post(LanProtocol::MessageType type, QByteArray frame, qsizetype payloadSize, QByteArrayView nonce);
    int framesAhead() const { return int(m_queue.size()); }
    // Bytes of the frames handed over and not taken yet.
    qint64 queuedBytes() const { return m_queuedBytes; }
    // The frame in front; with wait, one still being sealed is finished
    // first (on this thread where its cipher thread has not begun).
    Next takeNext(Sealed *sealed, bool wait);

    // Every frame handed over goes unsent, once the cipher threads are done.
    void drop();
    // No threads while no large frames pass; they come again with the next.
    void releaseIdle();

private:
    struct Frame;

    std::function<void()> m_frameSealed;
    std::deque<std::unique_ptr<Frame>> m_queue;
    qint64 m_queuedBytes = 0;
    // Last, so the threads stop before the frames they use go.
    std::unique_ptr<LanCipherLanes> m_lanes;
};
