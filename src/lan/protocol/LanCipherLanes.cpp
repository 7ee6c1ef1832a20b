#include "lan/protocol/LanCipherLanes.h"

#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanJobThread.h"

#include <algorithm>
#include <iterator>

LanCipherLanes::LanCipherLanes(QByteArrayView key)
{
    for (auto &aead : m_aeads)
        aead = std::make_unique<LanAead>(key);
}

LanCipherLanes::~LanCipherLanes() = default;

bool LanCipherLanes::isValid() const
{
    return std::all_of(std::begin(m_aeads), std::end(m_aeads),
                       [](const std::unique_ptr<LanAead> &aead) { return aead->isValid(); });
}

int LanCipherLanes::takeLane()
{
    const int lane = m_next;
    m_next = (m_next + 1) % Count;
    return lane;
}

LanAead *LanCipherLanes::aead(int lane) const
{
    return m_aeads[lane].get();
}

LanJobThread *LanCipherLanes::thread(int lane)
{
    if (!m_threads[lane])
        m_threads[lane] = std::make_unique<LanJobThread>();
    return m_threads[lane].get();
}

void LanCipherLanes::waitIdle()
{
    for (auto &thread : m_threads) {
        if (thread)
            thread->waitIdle();
    }
}

void LanCipherLanes::stopThreads()
{
    for (auto &thread : m_threads)
        thread.reset();
}
