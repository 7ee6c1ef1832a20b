#pragma once

#include "lan/protocol/LanProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class LanBufferPool;
class LanCipherLanes;

// The receiving half of a keyed link's large frames: each one is taken into
// a buffer of its own while it arrives and opened on one of two cipher
// threads (frames alternate between them), so the socket thread goes on
// reading the next frame while the last one is still being checked, and two
// frames are opened at once. Everything leaves in the order it came:
// frames received whole by the socket thread queue behind a large frame
// still being opened, and a large frame whose check fails hands out
// nothing, neither itself nor anything behind it.
//
// Lives on the socket thread; only the cipher work runs on the threads,
// which touch nothing but the frames handed to them. The caller checks
// each frame's nonce (tag and counter) before it begins.
class LanFrameOpener
{
public:
    // Large frames between their first bytes and their delivery: past this
    // the socket thread waits for the oldest before it takes a new one.
    static constexpr int MaxFramesAhead = 3;

    struct Delivery
    {
        LanProtocol::MessageType type = LanProtocol::FileChunk;
        quint16 flags = 0;
        QByteArray payload;
    };
    enum class Next {
        Nothing, // nothing queued
        Pending, // the frame in front is still being received or checked
        Ready,   // *delivery holds the frame in front, taken off the queue
        Failed,  // the frame in front broke its check: nothing more comes
    };

    // frameChecked runs on a cipher thread each time a frame's check has
    // finished (to post a note to the socket thread); it must not call
    // back into this object.
    LanFrameOpener(QByteArrayView receiveKey, std::function<void()> frameChecked);
    ~LanFrameOpener();
    LanFrameOpener(const LanFrameOpener &) = delete;
    LanFrameOpener &operator=(const LanFrameOpener &) = delete;

    bool isValid() const;

    // A frame of this header (its 14 bytes as they came; payload length
    // `length`, nonce first) begins; `first` is what of its payload is at
    // hand already (at least the nonce, less than all of it). False when
    // no buffer could be had; nothing is kept then.
    bool begin(const char *header, quint32 length, QByteArrayView first);
    bool receiving() const { return m_current != nullptr; }
    // Payload bytes of the frame being received that are still to come,
    // and where the next of them go.
    qsizetype missingBytes() const;
    char *receivePointer();
    // n more bytes were written at receivePointer(); true when that
    // completed the frame (its check is then under way).
    bool arrived(qsizetype n);
    // Header and payload bytes of the frame being received held so far.
    qsizetype heldBytes() const;

    // A frame received and opened whole on the socket thread, delivered
    // after everything before it.
    void queueOpened(LanProtocol::MessageType type, quint16 flags, const QByteArray &payload);
    bool hasQueued() const { return !m_queue.empty() || m_current; }
    int framesAhead() const { return m_framesAhead; }
    // The frame in front; with wait, a large frame whose check is still
    // under way is finished first (on this thread where its cipher thread
    // has not begun).
    Next takeNext(Delivery *delivery, bool wait);

    // Everything received and not delivered goes (unverified plaintext
    // wiped), once the cipher threads are done with it.
    void drop();
    // A link that no longer moves large frames keeps no buffers and no
    // threads; they come again with the next frame.
    void releaseIdle();

private:
    struct Frame;
    void postOpen(Frame *frame);

    // Delivered frames are held by their receiver a while (a file writer
    // queues up to 32 MiB): enough buffers that a stream of 4 MiB chunks
    // finds a free one.
    static constexpr int PoolSize = 12;
    std::function<void()> m_frameChecked;
    std::deque<std::unique_ptr<Frame>> m_queue; // in arrival order
    Frame *m_current = nullptr;                 // the last of m_queue while it arrives
    int m_framesAhead = 0;
    std::unique_ptr<LanBufferPool> m_pool;
    // Last, so the threads stop before the frames they use go.
    std::unique_ptr<LanCipherLanes> m_lanes;
};
