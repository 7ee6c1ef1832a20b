#include "GuiGapProbe.h"

#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <cstdio>

namespace PelmoraTest {

namespace {

constexpr int TickMs = 20;

} // namespace

bool GuiGapProbe::threadSchedTimes(qint64 *runNs, qint64 *readyNs)
{
    // "run ns, ready-but-waiting ns, time slices" of the calling thread.
    std::FILE *file = std::fopen("/proc/thread-self/schedstat", "re");
    if (!file)
        return false;
    long long run = 0;
    long long ready = 0;
    const bool read = std::fscanf(file, "%lld %lld", &run, &ready) == 2;
    std::fclose(file);
    if (!read)
        return false;
    *runNs = run;
    *readyNs = ready;
    return true;
}

GuiGapProbe::GuiGapProbe()
    : m_controlLongest(std::make_shared<std::atomic<qint64>>(0))
    , m_controlReset(std::make_shared<std::atomic<bool>>(false))
{
    m_schedTimes = threadSchedTimes(&m_runNsAtTick, &m_readyNsAtTick);
    m_timer.setInterval(TickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const Gap gap = openGap();
        m_since.restart();
        if (m_schedTimes)
            m_schedTimes = threadSchedTimes(&m_runNsAtTick, &m_readyNsAtTick);
        if (gap.ownMs() > m_longest.ownMs()) {
            m_longest = gap;
            m_longestIn = m_step;
        }
        if (gap.wallMs > m_longestWall.wallMs)
            m_longestWall = gap;
        ++m_ticks;
    });
    m_since.start();
    m_timer.start();

    // The bare loop: a thread of its own that only turns.
    std::shared_ptr<std::atomic<qint64>> longest = m_controlLongest;
    std::shared_ptr<std::atomic<bool>> resetAsked = m_controlReset;
    m_control = QThread::create([longest, resetAsked] {
        QTimer tick;
        QElapsedTimer since;
        tick.setInterval(TickMs);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 gap = since.restart();
            if (resetAsked->exchange(false))
                longest->store(0);
            else if (gap > longest->load())
                longest->store(gap);
        });
        since.start();
        tick.start();
        QEventLoop loop; // ends with the thread's quit()
        loop.exec();
    });
    m_control->setObjectName(QStringLiteral("GuiGapControl"));
    m_control->start();
}

GuiGapProbe::~GuiGapProbe()
{
    m_control->quit();
    m_control->wait();
    delete m_control;
}

GuiGapProbe::Gap GuiGapProbe::openGap() const
{
    Gap gap;
    gap.wallMs = m_since.elapsed();
    qint64 run = 0;
    qint64 ready = 0;
    // Read on the probe's own thread only: the times are the caller's.
    if (m_schedTimes && QThread::currentThread() == m_timer.thread() && threadSchedTimes(&run, &ready)) {
        gap.runMs = std::clamp<qint64>((run - m_runNsAtTick) / 1000000, 0, gap.wallMs);
        gap.readyMs = std::clamp<qint64>((ready - m_readyNsAtTick) / 1000000, 0, gap.wallMs - gap.runMs);
    }
    return gap;
}

void GuiGapProbe::reset()
{
    m_longest = Gap();
    m_longestWall = Gap();
    m_longestIn.clear();
    m_ticks = 0;
    m_since.restart();
    if (m_schedTimes)
        m_schedTimes = threadSchedTimes(&m_runNsAtTick, &m_readyNsAtTick);
    m_controlReset->store(true);
}

qint64 GuiGapProbe::longestMs() const
{
    return std::max(m_longest.ownMs(), openGap().ownMs());
}

qint64 GuiGapProbe::longestWallMs() const
{
    return std::max(m_longestWall.wallMs, m_since.elapsed());
}

QString GuiGapProbe::longestIn() const
{
    return openGap().ownMs() > m_longest.ownMs() ? m_step : m_longestIn;
}

QString GuiGapProbe::report() const
{
    const Gap open = openGap();
    const Gap own = open.ownMs() > m_longest.ownMs() ? open : m_longest;
    const Gap wall = open.wallMs > m_longestWall.wallMs ? open : m_longestWall;
    const auto parts = [this](const Gap &gap) {
        if (!m_schedTimes)
            return QStringLiteral("%1 ms").arg(gap.wallMs);
        return QStringLiteral("%1 ms (ran %2 ms, waited on something %3 ms, ready but not run %4 ms)")
            .arg(QString::number(gap.wallMs), QString::number(gap.runMs), QString::number(gap.waitedMs()),
                 QString::number(gap.readyMs));
    };
    return QStringLiteral("longest GUI gap of its own %1 ms in \"%2\": %3; longest on the clock %4; "
                          "a bare event loop beside it: longest gap %5 ms")
        .arg(QString::number(own.ownMs()), longestIn(), parts(own), parts(wall),
             QString::number(m_controlLongest->load()));
}

} // namespace PelmoraTest
