#include "TestSupport.h"

#include "orchestration/StallWatchdog.h"

namespace {

// Both clocks of a run, moved by the test: the wall clock may jump, the
// monotonic one only goes forward.
class SteppedWatchdogClock : public TransferClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return wall; }
    void advance(qint64 ms)
    {
        mono += ms;
        wall += ms;
    }
    qint64 mono = 1000;
    qint64 wall = 1'700'000'000'000;
};

using Verdict = StallWatchdog::Verdict;

} // namespace

class TestStallWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void verdictsOverIdleTime_data();
    void verdictsOverIdleTime();
    void stalledOnceThenRefreshed();
    void advanceResumes();
    void nonWorkingStateNeverTriggers();
    void disabledDoesNothing();
    void snoozeLastsOneWarningTime();
    void wallClockJumpsChangeNothing();
    void speedBetweenAdvances();
};

void TestStallWatchdog::verdictsOverIdleTime_data()
{
    QTest::addColumn<int>("warningSeconds");
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<int>("verdict");
    QTest::newRow("59 s: nothing") << 180 << 59 << int(Verdict::None);
    QTest::newRow("60 s: waiting") << 180 << 60 << int(Verdict::Waiting);
    QTest::newRow("179 s: waiting") << 180 << 179 << int(Verdict::Waiting);
    QTest::newRow("180 s: stalled") << 180 << 180 << int(Verdict::Stalled);
    // A warning time below 60 is read as 60 by the settings reader: the run
    // goes straight from normal to stalled.
    QTest::newRow("warning 60: stalled at 60") << 60 << 60 << int(Verdict::Stalled);
}

void TestStallWatchdog::verdictsOverIdleTime()
{
    QFETCH(int, warningSeconds);
    QFETCH(int, idleSeconds);
    QFETCH(int, verdict);
    SteppedWatchdogClock clock;
    StallWatchdog watchdog(&clock);
    QVERIFY(watchdog.noteProgress(4096));
    clock.advance(qint64(idleSeconds) * 1000 + 999);
    const StallWatchdog::TickResult result = watchdog.tick(4096, true, true, warningSeconds);
    QCOMPARE(int(result.verdict), verdict);
    if (verdict != int(Verdict::None))
        QCOMPARE(result.idleSeconds, idleSeconds);
}

void TestStallWatchdog::stalledOnceThenRefreshed()
{
    SteppedWatchdogClock clock;
    StallWatchdog watchdog(&clock);
    clock.advance(180'000);
    QCOMPARE(watchdog.tick(0, true, true, 180).verdict, Verdict::Stalled);
    watchdog.setDialogShown(true);
    for (int i = 1; i <= 3; ++i) {
        clock.advance(1000);
        const StallWatchdog::TickResult r = watchdog.tick(0, true, true, 180);
        QCOMPARE(r.verdict, Verdict::Refresh);
        QCOMPARE(r.idleSeconds, 180 + i);
    }
}

void TestStallWatchdog::advanceResumes()
{
    SteppedWatchdogClock clock;
    StallWatchdog watchdog(&clock);
    clock.advance(200'000);
    QCOMPARE(watchdog.tick(0, true, true, 180).verdict, Verdict::Stalled);
    watchdog.setDialogShown(true);
    // The tick itself sees the live counter move.
    const StallWatchdog::TickResult r = watchdog.tick(10, true, true, 180);
    QCOMPARE(r.verdict, Verdict::Resumed);
    QVERIFY(r.dialogWasShown);
    QCOMPARE(watchdog.idleSeconds(), 0);
    clock.advance(59'000);
    QCOMPARE(watchdog.tick(10, true, true, 180).verdict, Verdict::None);
    // A progress record does the same.
    clock.advance(2'000);
    QCOMPARE(watchdog.tick(10, true, true, 180).verdict, Verdict::Waiting);
    QVERIFY(watchdog.noteProgress(20));
    QVERIFY(!watchdog.noteProgress(20));
    QCOMPARE(watchdog.tick(20, true, true, 180).verdict, Verdict::None);
}

void TestStallWatchdog::nonWorkingStateNeverTriggers()
{
    SteppedWatchdogClock clock;
    StallWatchdog watchdog(&clock);
    clock.advance(3600'000);
    QCOMPARE(watchdog.tick(0, false, true, 180).verdict, Verdict::None);
    for (int state : {0, 1, 5})
        QVERIFY(!StallWatchdog::isWorkingState(state));
    for (int state : {2, 3, 4})
        QVERIFY(StallWatchdog::isWorkingState(state));
}

void TestStallWatchdog::disabledDoesNothing()
{
    SteppedWatchdogClock clock;
    StallWatchdog watchdog(&clock);
    clock.advance(3600'000);
    QCOMPARE(watchdog.tick(0, true, false, 180).verdict, Verdict::None);
    // The speed is still measured by the progress records.
    QVERIFY(watchdog.noteProgress(1000));
    clock.advance(1000);
    QVERIFY(watchdog.noteProgress(3000));
    QCOMPARE(watchdog.rollingSpeedBps(), 2000.0);
}

void TestStallWatchdog::snoozeLastsOneWarningTime()
{
    SteppedWatchdogClock clock;
    StallWatchdog watchdog(&clock);
    clock.advance(180'000);
    QCOMPARE(watchdog.tick(0, true, true, 180).verdict, Verdict::Stalled);
    watchdog.setDialogShown(true);
    watchdog.snooze(180);
    watchdog.setDialogShown(false);
    clock.advance(179'999);
    QVERIFY(watchdog.isSnoozed());
    QCOMPARE(watchdog.tick(0, true, true, 180).verdict, Verdict::None);
    clock.advance(1);
    QVERIFY(!watchdog.isSnoozed());
    QCOMPARE(watchdog.tick(0, true, true, 180).verdict, Verdict::Stalled);
}

void TestStallWatchdog::wallClockJumpsChangeNothing()
{
    SteppedWatchdogClock clock;
    StallWatchdog watchdog(&clock);
    QVERIFY(watchdog.noteProgress(100));
    // The system time moves three hours ahead, then a day back: a watchdog
    // on the wall clock would report a stall at once, or never again.
    clock.wall += 3LL * 3600 * 1000;
    clock.advance(2000);
    QCOMPARE(watchdog.tick(100, true, true, 180).verdict, Verdict::None);
    QCOMPARE(watchdog.idleSeconds(), 2);
    clock.wall -= 24LL * 3600 * 1000;
    clock.advance(58'000);
    QCOMPARE(watchdog.tick(100, true, true, 180).verdict, Verdict::Waiting);
    QCOMPARE(watchdog.idleSeconds(), 60);
    // A snooze taken now ends after its span whatever the wall clock does.
    watchdog.snooze(180);
    clock.wall += 48LL * 3600 * 1000;
    QVERIFY(watchdog.isSnoozed());
    clock.advance(180'000);
    QVERIFY(!watchdog.isSnoozed());
}

void TestStallWatchdog::speedBetweenAdvances()
{
    SteppedWatchdogClock clock;
    StallWatchdog watchdog(&clock);
    QVERIFY(watchdog.noteProgress(1'000'000));
    QCOMPARE(watchdog.rollingSpeedBps(), 0.0); // no earlier sample
    clock.advance(500);
    QVERIFY(watchdog.noteProgress(2'000'000));
    QCOMPARE(watchdog.rollingSpeedBps(), 2'000'000.0);
    watchdog.reset();
    QCOMPARE(watchdog.rollingSpeedBps(), 0.0);
    QCOMPARE(watchdog.lastProgressBytes(), qint64(0));
}

PELMORA_TEST_MAIN(TestStallWatchdog)
#include "tst_stallwatchdog.moc"
