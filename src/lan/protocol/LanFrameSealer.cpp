#include "lan/protocol/LanFrameSealer.h"

#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanCipherLanes.h"
#include "lan/protocol/LanFrameCodec.h"
#include "lan/protocol/LanJobThread.h"

#include <algorithm>
#include <atomic>
#include <cstring>

struct LanFrameSealer::Frame
{
    Sealed sealed;
    char nonce[LanAead::NonceSize] = {};
    int lane = 0;
    std::atomic<int> result {0}; // 0 under way, 1 sealed, 2 failed
};

LanFrameSealer::LanFrameSealer(QByteArrayView sendKey, std::function<void()> frameSealed)
    : m_frameSealed(std::move(frameSealed))
    , m_lanes(std::make_unique<LanCipherLanes>(sendKey))
{
}

LanFrameSealer::~LanFrameSealer()
{
    drop();
}

bool LanFrameSealer::isValid() const
{
    return m_lanes->isValid();
}

void LanFrameSealer::post(LanProtocol::MessageType type, QByteArray frame, qsizetype payloadSize, QByteArrayView nonce)
{
    auto pending = std::make_unique<Frame>();
    pending->sealed.type = type;
    pending->sealed.payloadSize = payloadSize;
    pending->sealed.frame = std::move(frame);
    std::memcpy(pending->nonce, nonce.data(), std::min<size_t>(size_t(nonce.size()), sizeof(pending->nonce)));
    pending->lane = m_lanes->takeLane();
    Frame *raw = pending.get();
    m_queuedBytes += raw->sealed.frame.size();
    m_queue.push_back(std::move(pending));
    // The frame's buffer is the frame's alone (its owner handed it over
    // detached), so its bytes stay where they are while the job runs. Once
    // the result is stored the frame may go at any moment: nothing here
    // touches it after that.
    char *bytes = raw->sealed.frame.data();
    LanAead *aead = m_lanes->aead(raw->lane);
    m_lanes->thread(raw->lane)->post([aead, raw, bytes, payloadSize, sealedNote = m_frameSealed] {
        const bool sealed = aead->sealTo(bytes + LanFrameCodec::HeaderSize,
                                         QByteArrayView(raw->nonce, LanAead::NonceSize),
                                         QByteArrayView(bytes, LanFrameCodec::HeaderSize),
                                         QByteArrayView(bytes + LanFrameCodec::HeaderSize + LanAead::NonceSize,
                                                        payloadSize));
        raw->result.store(sealed ? 1 : 2, std::memory_order_release);
        if (sealedNote)
            sealedNote();
        return true;
    });
}

LanFrameSealer::Next LanFrameSealer::takeNext(Sealed *sealed, bool wait)
{
    if (m_queue.empty())
        return Next::Nothing;
    Frame *front = m_queue.front().get();
    int result = front->result.load(std::memory_order_acquire);
    if (result == 0) {
        if (!wait)
            return Next::Pending;
        m_lanes->thread(front->lane)->waitIdle();
        result = front->result.load(std::memory_order_acquire);
    }
    m_queuedBytes -= front->sealed.frame.size();
    if (result == 1)
        *sealed = std::move(front->sealed);
    m_queue.pop_front();
    return result == 1 ? Next::Ready : Next::Failed;
}

void LanFrameSealer::drop()
{
    m_lanes->waitIdle();
    m_queue.clear();
    m_queuedBytes = 0;
}

void LanFrameSealer::releaseIdle()
{
    if (!m_queue.empty())
        return;
    m_lanes->stopThreads();
}
