#pragma once

#include <QtGlobal>

// The clocks of a transfer run's timing: a monotonic one for everything that
// measures a span (the stall watchdog's idle time and snooze, speed samples,
// the progress window's update throttle), which moving the system clock
// cannot disturb, and the wall clock for what must name a time of day. Tests
// hand in a clock they move themselves.
class TransferClock
{
public:
    virtual ~TransferClock() = default;
    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual qint64 monotonicMs() const = 0;
    // Milliseconds since the epoch; may jump either way.
    virtual qint64 wallMs() const = 0;

    // The process's real clocks.
    static const TransferClock *system();
};
