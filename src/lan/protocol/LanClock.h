#pragma once

#include <QObject>
#include <QtGlobal>

#include <atomic>

// The one clock of the LAN layer: the connection's heartbeat and watchdog,
// the outcome store, session progress and the limits all read the time here.
// It runs on the system clock; tests switch it to a manual time and move it
// forward, and every connection then runs its time checks at once instead of
// waiting for its next timer tick.
class LanClock : public QObject
{
    Q_OBJECT
public:
    static LanClock *instance();

    // Milliseconds since the Unix epoch: the manual time when one is set,
    // else the system clock. Safe on any thread.
    static qint64 nowMs();

    // Freezes the clock at the given time (tests).
    static void setManualTime(qint64 epochMs);
    // Moves a manual clock forward (a frozen clock first starts from the
    // system time) and announces the new time.
    static void advance(qint64 ms);
    // Back to the system clock.
    static void useSystemTime();
    static bool isManual();

signals:
    // The manual clock moved; receivers re-run their time checks.
    void advanced(qint64 nowMs);

private:
    LanClock() = default;

    static std::atomic<bool> s_manual;
    static std::atomic<qint64> s_manualMs;
};
