#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

namespace WatchTest {

// Waits until `done` holds, at most timeoutMs, in an event loop of its own:
// the GUI thread waits in the kernel between events, as the program's own
// loop does, and `done` is looked at every 20 ms. QTest::qWaitFor sleeps
// 10 ms between its turns instead, and on a busy machine those sleeps
// stretched to seconds, which a GUI gap probe took for the program not
// answering.
inline bool waitInEventLoop(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer look;
    look.setInterval(20);
    bool held = false;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        held = done();
        if (held || deadline.hasExpired())
            loop.quit();
    });
    look.start();
    loop.exec();
    return held;
}

} // namespace WatchTest
