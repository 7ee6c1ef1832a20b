#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

class QThread;

namespace PelmoraTest {

// Records the longest time between two turns of the GUI thread's event loop
// (a timer of 20 ms), from its making or the last reset(), and the step the
// test named (setStep) when it happened: a window that waits on something
// shows as a long gap.
//
// On a busy machine a gap also holds time the thread stood ready to run
// while every processor was given to other work: no fault of the window,
// and on a machine loaded to 50 it is most of a long gap. The kernel counts
// that time for each thread (its schedstat), so every gap is split into the
// time the thread ran, the time it was ready but not run (the machine's),
// and the time it waited on something (a lock, a disk, a share). longestMs()
// is the longest gap less the machine's part: what a limit in a test is
// compared with. A bare event loop on a thread of its own, measured at the
// same time, tells how long the machine kept a thread that does nothing
// from its turn (report()).
class GuiGapProbe
{
public:
    GuiGapProbe();
    ~GuiGapProbe();
    GuiGapProbe(const GuiGapProbe &) = delete;
    GuiGapProbe &operator=(const GuiGapProbe &) = delete;

    // Names what the test does now, for the report of the longest gap.
    void setStep(const QString &step) { m_step = step; }
    void reset();
    // The longest gap less the time the machine did not run the thread
    // though it was ready (where the kernel does not tell, the whole gap).
    // The gap still open counts too: a loop that has not turned since.
    qint64 longestMs() const;
    // The longest gap as the clock on the wall saw it.
    qint64 longestWallMs() const;
    QString longestIn() const;
    int ticks() const { return m_ticks; }
    // The bare loop's longest gap since the last reset: what the machine
    // alone made a thread that does nothing wait, as a control.
    qint64 controlLongestMs() const { return m_controlLongest->load(); }
    // The longest gap, what it was made of, and the bare loop's longest gap
    // over the same time, for a test's output and its failure messages.
    QString report() const;

    // The calling thread's time on a processor and time ready but not run,
    // in nanoseconds, as the kernel counts them; false where it does not.
    static bool threadSchedTimes(qint64 *runNs, qint64 *readyNs);

private:
    struct Gap
    {
        qint64 wallMs = 0;
        qint64 runMs = 0;
        qint64 readyMs = 0; // ready to run, no processor given
        qint64 ownMs() const { return wallMs - readyMs; }
        qint64 waitedMs() const { return std::max<qint64>(0, wallMs - runMs - readyMs); }
    };
    Gap openGap() const;

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_runNsAtTick = 0;
    qint64 m_readyNsAtTick = 0;
    bool m_schedTimes = false;
    Gap m_longest;     // the gap with the longest part of its own
    Gap m_longestWall; // the longest gap on the wall clock
    QString m_step;
    QString m_longestIn;
    int m_ticks = 0;
    // The bare loop beside it: its longest gap in ms since the last reset.
    std::shared_ptr<std::atomic<qint64>> m_controlLongest;
    std::shared_ptr<std::atomic<bool>> m_controlReset;
    QThread *m_control = nullptr;
};

} // namespace PelmoraTest
