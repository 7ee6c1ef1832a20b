#include "TestSupport.h"

#include "platform/ProcessWaiter.h"

class TestProcessWaiter : public QObject
{
    Q_OBJECT
private slots:
    void outcomes();
};

void TestProcessWaiter::outcomes()
{
    QCOMPARE(ProcessWaiter::waitForExit(0, 100), ProcessWaiter::Outcome::Invalid);
    QCOMPARE(ProcessWaiter::waitForExit(-7, 100), ProcessWaiter::Outcome::Invalid);

    QProcess longRunner;
    longRunner.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(longRunner.waitForStarted());
    QCOMPARE(ProcessWaiter::waitForExit(longRunner.processId(), 150), ProcessWaiter::Outcome::TimedOut);
    QVERIFY(ProcessWaiter::isRunning(longRunner.processId()));
    longRunner.kill();
    longRunner.waitForFinished();

    QProcess shortRunner;
    shortRunner.start(QStringLiteral("sleep"), {QStringLiteral("0.2")});
    QVERIFY(shortRunner.waitForStarted());
    const qint64 pid = shortRunner.processId();
    QCOMPARE(ProcessWaiter::waitForExit(pid, 15000), ProcessWaiter::Outcome::Ended);
    shortRunner.waitForFinished();
    QCOMPARE(ProcessWaiter::waitForExit(pid, 1000), ProcessWaiter::Outcome::NotRunning);
}

PELMORA_TEST_MAIN(TestProcessWaiter)
#include "tst_processwaiter.moc"
