#pragma once

#include "orchestration/TransferClock.h"

// The verdicts of the stall watchdog of a transfer run, without widgets:
// after 60 s without progress in a working state the run is waiting, after
// the warning time stalled (the caller opens the stall dialog once and then
// refreshes it every tick); any advance makes it normal again. All times come
// from the injected monotonic clock, so a change of the system time neither
// fakes a stall nor hides one. Also keeps the rolling speed between advances.
class StallWatchdog
{
public:
    static constexpr int kWaitingSeconds = 60;

    enum class Verdict {
        None,     // nothing to do this tick
        Resumed,  // progress advanced: health normal; a shown dialog closes as resumed
        Waiting,  // idle >= 60 s, below the warning time
        Stalled,  // warning time reached and no dialog shown: open it
        Refresh,  // still stalled, dialog shown: refresh its figures
    };
    struct TickResult
    {
        Verdict verdict = Verdict::None;
        int idleSeconds = 0;
        bool dialogWasShown = false; // for Resumed: the dialog must close
    };

    explicit StallWatchdog(const TransferClock *clock = nullptr);
    void setClock(const TransferClock *clock);
    const TransferClock *clock() const { return m_clock; }

    // Start of a run: no progress yet, counted from now.
    void reset();
    // A progress record with the run's byte counter; true when it advanced
    // (then the speed is sampled and the idle time restarts).
    bool noteProgress(qint64 currentBytes);
    // One watchdog tick. working: the last record is in a working state
    // (copying, fast move, copy then delete).
    TickResult tick(qint64 currentBytes, bool working, bool enabled, int warningSeconds);
    // The user chose to wait: silent for the given seconds.
    void snooze(int seconds);
    bool isSnoozed() const;

    void setDialogShown(bool shown) { m_dialogShown = shown; }
    bool dialogShown() const { return m_dialogShown; }
    int idleSeconds() const;
    double rollingSpeedBps() const { return m_rollingSpeedBps; }
    qint64 lastProgressBytes() const { return m_lastProgressBytes; }

    static bool isWorkingState(int state) { return state == 2 || state == 3 || state == 4; }

private:
    qint64 now() const;

    const TransferClock *m_clock = nullptr;
    qint64 m_lastProgressBytes = 0;
    qint64 m_lastProgressMs = 0;
    qint64 m_speedSampleBytes = 0;
    qint64 m_speedSampleMs = -1;
    double m_rollingSpeedBps = 0.0;
    qint64 m_snoozeUntilMs = -1;
    bool m_dialogShown = false;
};
