#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

namespace PelmoraTest {

// Records the longest time between two turns of the GUI thread's event loop
// (a timer of 20 ms), from its making or the last reset(), and the step the
// test named (setStep) when it happened: a window that waits on something
// shows as a long gap.
class GuiGapProbe
{
public:
    GuiGapProbe();
    GuiGapProbe(const GuiGapProbe &) = delete;
    GuiGapProbe &operator=(const GuiGapProbe &) = delete;

    // Names what the test does now, for the report of the longest gap.
    void setStep(const QString &step) { m_step = step; }
    void reset();
    // The gap still open counts too: a loop that has not turned since.
    qint64 longestMs() const;
    QString longestIn() const { return m_longestIn; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    QString m_step;
    QString m_longestIn;
    int m_ticks = 0;
};

} // namespace PelmoraTest
