#include "lan/protocol/LanClock.h"

#include <QDateTime>

std::atomic<bool> LanClock::s_manual{false};
std::atomic<qint64> LanClock::s_manualMs{0};

LanClock *LanClock::instance()
{
    static LanClock clock;
    return &clock;
}

qint64 LanClock::nowMs()
{
    if (s_manual.load(std::memory_order_acquire))
        return s_manualMs.load(std::memory_order_acquire);
    return QDateTime::currentMSecsSinceEpoch();
}

void LanClock::setManualTime(qint64 epochMs)
{
    s_manualMs.store(epochMs, std::memory_order_release);
    s_manual.store(true, std::memory_order_release);
}

void LanClock::advance(qint64 ms)
{
    if (!s_manual.load(std::memory_order_acquire))
        setManualTime(QDateTime::currentMSecsSinceEpoch());
    const qint64 now = s_manualMs.fetch_add(ms, std::memory_order_acq_rel) + ms;
    emit instance()->advanced(now);
}

void LanClock::useSystemTime()
{
    s_manual.store(false, std::memory_order_release);
}

bool LanClock::isManual()
{
    return s_manual.load(std::memory_order_acquire);
}
