#include "lan/protocol/LanFrameOpener.h"

#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanBufferPool.h"
#include "lan/protocol/LanCipherLanes.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanFrameCodec.h"
#include "lan/protocol/LanJobThread.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {
// Ciphertext handed to a cipher thread in runs of at least this much (the
// last run of a frame may be shorter): fewer hand-overs, each run still in
// the cache when it is decrypted.
constexpr qsizetype lanFrameOpenerRunBytes = 64 * 1024;
} // namespace

struct LanFrameOpener::Frame
{
    bool large = false;
    Delivery whole;  // a frame opened on the socket thread
    char header[LanFrameCodec::HeaderSize] = {};
    char nonce[LanAead::NonceSize] = {};
    quint32 length = 0;
    // Ciphertext and tag as they came, the nonce kept aside; opened in
    // place, so the plaintext ends up at the front of the same buffer
    // (unverified until result is 1) and goes out without another copy.
    QByteArray bytes;
    qsizetype arrived = 0;  // payload bytes in, the nonce included
    qsizetype posted = 0;   // ciphertext bytes handed to the cipher thread
    int lane = 0;
    bool broken = false;    // touched by the frame's cipher jobs only
    std::atomic<int> result {0}; // 0 under way, 1 opened, 2 refused
};

LanFrameOpener::LanFrameOpener(QByteArrayView receiveKey, std::function<void()> frameChecked)
    : m_frameChecked(std::move(frameChecked))
    , m_pool(std::make_unique<LanBufferPool>(PoolSize))
    , m_lanes(std::make_unique<LanCipherLanes>(receiveKey))
{
}

LanFrameOpener::~LanFrameOpener()
{
    drop();
}

bool LanFrameOpener::isValid() const
{
    return m_lanes->isValid();
}

bool LanFrameOpener::begin(const char *header, quint32 length, QByteArrayView first)
{
    if (m_current || qsizetype(length) <= LanAead::Overhead || first.size() < LanAead::NonceSize
        || first.size() >= qsizetype(length))
        return false;
    auto frame = std::make_unique<Frame>();
    frame->large = true;
    std::memcpy(frame->header, header, LanFrameCodec::HeaderSize);
    frame->length = length;
    std::memcpy(frame->nonce, first.data(), LanAead::NonceSize);
    const qsizetype bufferSize = qsizetype(length) - LanAead::NonceSize;
    frame->bytes = m_pool->take(bufferSize);
    if (frame->bytes.size() != bufferSize)
        return false;
    std::memcpy(frame->bytes.data(), first.data() + LanAead::NonceSize, size_t(first.size() - LanAead::NonceSize));
    frame->arrived = first.size();
    frame->lane = m_lanes->takeLane();
    Frame *raw = frame.get();
    m_queue.push_back(std::move(frame));
    m_current = raw;
    ++m_framesAhead;
    LanAead *aead = m_lanes->aead(raw->lane);
    m_lanes->thread(raw->lane)->post([aead, raw] {
        raw->broken = !aead->beginOpen(QByteArrayView(raw->nonce, LanAead::NonceSize),
                                       QByteArrayView(raw->header, LanFrameCodec::HeaderSize));
        return true;
    });
    postOpen(raw);
    return true;
}

qsizetype LanFrameOpener::missingBytes() const
{
    return m_current ? qsizetype(m_current->length) - m_current->arrived : 0;
}

char *LanFrameOpener::receivePointer()
{
    return m_current ? m_current->bytes.data() + (m_current->arrived - LanAead::NonceSize) : nullptr;
}

qsizetype LanFrameOpener::heldBytes() const
{
    return m_current ? LanFrameCodec::HeaderSize + m_current->arrived : 0;
}

void LanFrameOpener::postOpen(Frame *frame)
{
    const qsizetype cipherSize = qsizetype(frame->length) - LanAead::Overhead;
    const bool complete = frame->arrived == qsizetype(frame->length);
    const qsizetype available = std::clamp<qsizetype>(frame->arrived - LanAead::NonceSize, 0, cipherSize);
    const qsizetype from = frame->posted;
    const qsizetype size = available - from;
    if (!complete && size < lanFrameOpenerRunBytes)
        return;
    frame->posted = available;
    LanAead *aead = m_lanes->aead(frame->lane);
    if (!complete) {
        char *run = frame->bytes.data() + from;
        m_lanes->thread(frame->lane)->post([aead, frame, run, size] {
            if (!frame->broken)
                frame->broken = !aead->openPart(run, size, run);
            return true;
        });
        return;
    }
    // The last run and the tag. Once the result is stored the frame may go
    // at any moment: nothing here touches it after that.
    char *run = frame->bytes.data() + from;
    m_lanes->thread(frame->lane)->post([aead, frame, run, size, checked = m_frameChecked] {
        const bool opened = !frame->broken && aead->openPart(run, size, run) && aead->finishOpen(run + size);
        frame->result.store(opened ? 1 : 2, std::memory_order_release);
        if (checked)
            checked();
        return true;
    });
}

bool LanFrameOpener::arrived(qsizetype n)
{
    if (!m_current || n <= 0 || n > missingBytes())
        return false;
    Frame *frame = m_current;
    frame->arrived += n;
    const bool complete = frame->arrived == qsizetype(frame->length);
    if (complete)
        m_current = nullptr;
    postOpen(frame);
    return complete;
}

void LanFrameOpener::queueOpened(LanProtocol::MessageType type, quint16 flags, const QByteArray &payload)
{
    auto frame = std::make_unique<Frame>();
    frame->whole.type = type;
    frame->whole.flags = flags;
    frame->whole.payload = payload;
    m_queue.push_back(std::move(frame));
}

LanFrameOpener::Next LanFrameOpener::takeNext(Delivery *delivery, bool wait)
{
    if (m_queue.empty())
        return Next::Nothing;
    Frame *front = m_queue.front().get();
    if (!front->large) {
        *delivery = std::move(front->whole);
        m_queue.pop_front();
        return Next::Ready;
    }
    if (front == m_current)
        return Next::Pending;
    int result = front->result.load(std::memory_order_acquire);
    if (result == 0) {
        if (!wait)
            return Next::Pending;
        m_lanes->thread(front->lane)->waitIdle();
        result = front->result.load(std::memory_order_acquire);
    }
    if (result != 1)
        return Next::Failed;
    delivery->type = static_cast<LanProtocol::MessageType>(qFromBigEndian<quint16>(front->header + 6));
    delivery->flags = qFromBigEndian<quint16>(front->header + 8);
    // The tag goes; the plaintext stays where it was opened.
    front->bytes.resize(qsizetype(front->length) - LanAead::Overhead);
    delivery->payload = front->bytes;
    m_pool->keep(front->bytes);
    m_queue.pop_front();
    --m_framesAhead;
    return Next::Ready;
}

void LanFrameOpener::drop()
{
    m_lanes->waitIdle();
    // Unverified plaintext is not left lying around.
    for (auto &frame : m_queue) {
        if (frame->large && frame->result.load(std::memory_order_acquire) != 1)
            LanCrypto::wipe(&frame->bytes);
    }
    m_queue.clear();
    m_current = nullptr;
    m_framesAhead = 0;
}

void LanFrameOpener::releaseIdle()
{
    if (hasQueued())
        return;
    m_lanes->stopThreads();
    m_pool->clear();
}
