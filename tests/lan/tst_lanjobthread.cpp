#include "TestSupport.h"

#include "LanTestWire.h"

#include "lan/protocol/LanJobThread.h"

#include <atomic>
#include <vector>

// The job thread behind sealing, opening and reading ahead: jobs run in the
// order they were handed in and never two at once, also when a waiting
// caller runs the ones the thread has not begun; a failure is reported
// once; the thread runs what it was given before it stops.
class TestLanJobThread : public QObject
{
    Q_OBJECT
private slots:
    void inOrderOneAtATime_data();
    void inOrderOneAtATime();
    void failureReportedOnce();
    void stopsAfterWhatWasHandedIn();
};

void TestLanJobThread::inOrderOneAtATime_data()
{
    // waitEvery: the caller waits (and helps) after every n-th job.
    QTest::addColumn<int>("waitEvery");
    QTest::newRow("the thread alone") << 0;
    QTest::newRow("the caller waits now and then") << 7;
    QTest::newRow("the caller waits after each job") << 1;
}

void TestLanJobThread::inOrderOneAtATime()
{
    QFETCH(int, waitEvery);
    const int threadsBefore = LanTestWire::threadCount();
    std::vector<int> order; // written by one job at a time only
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> afterJobs{0};
    {
        LanJobThread thread([&afterJobs] { ++afterJobs; });
        for (int i = 0; i < 300; ++i) {
            thread.post([&, i] {
                if (running.fetch_add(1) != 0)
                    ++overlaps;
                volatile quint64 spin = 0;
                for (int k = 0; k < 2000 * (i % 5); ++k)
                    spin = spin + quint64(k);
                order.push_back(i);
                running.fetch_sub(1);
                return true;
            });
            if (waitEvery > 0 && i % waitEvery == 0)
                QVERIFY(thread.waitIdle());
        }
        QVERIFY(thread.waitIdle());
        QVERIFY(thread.isIdle());
        QCOMPARE(int(order.size()), 300);
    }
    for (int i = 0; i < 300; ++i)
        QCOMPARE(order.at(size_t(i)), i);
    QCOMPARE(overlaps.load(), 0);
    // The note after a job comes only from jobs the thread ran itself.
    QVERIFY(afterJobs.load() <= 300);
    QTRY_VERIFY_WITH_TIMEOUT(LanTestWire::threadCount() <= threadsBefore, 60000);
}

void TestLanJobThread::failureReportedOnce()
{
    LanJobThread thread;
    thread.post([] { return true; });
    thread.post([] { return false; });
    thread.post([] { return true; });
    QVERIFY(!thread.waitIdle());
    QVERIFY(thread.waitIdle());
    thread.post([] { return true; });
    QVERIFY(thread.waitIdle());
}

void TestLanJobThread::stopsAfterWhatWasHandedIn()
{
    const int threadsBefore = LanTestWire::threadCount();
    std::atomic<int> done{0};
    {
        LanJobThread thread;
        for (int i = 0; i < 100; ++i) {
            thread.post([&done] {
                ++done;
                return true;
            });
        }
    }
    QCOMPARE(done.load(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(LanTestWire::threadCount() <= threadsBefore, 60000);
}

PELMORA_TEST_MAIN(TestLanJobThread)
#include "tst_lanjobthread.moc"
