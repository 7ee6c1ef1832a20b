#include "orchestration/StallWatchdog.h"

StallWatchdog::StallWatchdog(const TransferClock *clock)
    : m_clock(clock ? clock : TransferClock::system())
{
    reset();
}

void StallWatchdog::setClock(const TransferClock *clock)
{
    m_clock = clock ? clock : TransferClock::system();
}

qint64 StallWatchdog::now() const
{
    return m_clock->monotonicMs();
}

void StallWatchdog::reset()
{
    m_lastProgressBytes = 0;
    m_lastProgressMs = now();
    m_rollingSpeedBps = 0.0;
    m_dialogShown = false;
    m_speedSampleBytes = 0;
    m_speedSampleMs = -1;
    m_snoozeUntilMs = -1;
}

bool StallWatchdog::noteProgress(qint64 currentBytes)
{
    if (currentBytes <= m_lastProgressBytes)
        return false;
    const qint64 t = now();
    if (m_speedSampleMs >= 0 && t - m_speedSampleMs > 0)
        m_rollingSpeedBps = double(currentBytes - m_speedSampleBytes) * 1000.0 / double(t - m_speedSampleMs);
    m_speedSampleBytes = currentBytes;
    m_speedSampleMs = t;
    m_lastProgressBytes = currentBytes;
    m_lastProgressMs = t;
    return true;
}

bool StallWatchdog::isSnoozed() const
{
    return m_snoozeUntilMs >= 0 && now() < m_snoozeUntilMs;
}

void StallWatchdog::snooze(int seconds)
{
    m_snoozeUntilMs = now() + qint64(seconds) * 1000;
}

int StallWatchdog::idleSeconds() const
{
    return int((now() - m_lastProgressMs) / 1000);
}

StallWatchdog::TickResult StallWatchdog::tick(qint64 currentBytes, bool working, bool enabled, int warningSeconds)
{
    TickResult result;
    if (!enabled || isSnoozed())
        return result;
    if (currentBytes > m_lastProgressBytes) {
        // Only the progress records sample the speed.
        m_lastProgressBytes = currentBytes;
        m_lastProgressMs = now();
        result.verdict = Verdict::Resumed;
        result.dialogWasShown = m_dialogShown;
        return result;
    }
    result.idleSeconds = idleSeconds();
    if (result.idleSeconds < kWaitingSeconds || !working)
        return result;
    if (result.idleSeconds < warningSeconds)
        result.verdict = Verdict::Waiting;
    else if (!m_dialogShown)
        result.verdict = Verdict::Stalled;
    else
        result.verdict = Verdict::Refresh;
    return result;
}
