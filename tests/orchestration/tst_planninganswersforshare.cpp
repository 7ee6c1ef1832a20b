#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "distribution/SortOptions.h"
#include "orchestration/TransferPlanner.h"
#include "orchestration/TransferPlanningWorker.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "reservations/TransferReservationItem.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <cstdio>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// A job's planning looks at its destination on a share from its own thread.
// Each of those calls that returns tells the guard the share answers, as a
// copy's calls do: a share that answers every call of the planning while a
// call on its own thread never returns (its server hangs on one file) is
// not taken for one that is silent as a whole, which would tell the watch
// and the panels it does not answer.
class TestPlanningAnswersForShare : public QObject
{
    Q_OBJECT
private slots:
    void planningCallsTellTheShareAnswers();
};

namespace {

constexpr int PlanningNoMountNamespace = 77;
constexpr int PlanningLimitMs = 1000;
constexpr int PlanningDelayMs = 100;
constexpr int PlanningItems = 40;

QString planningOnShare(const QString &root)
{
    const QString server = root + u"/server"_s;
    const QString share = root + u"/nas"_s;
    const QString local = root + u"/local"_s;
    for (const QString &folder : {server + u"/out"_s, server + u"/side"_s, share, local}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    if (!PelmoraTest::writeFile(server + u"/side/stuck.ts"_s, "held"))
        return u"cannot write the held file"_s;
    QList<TransferReservationItem> items;
    for (int i = 0; i < PlanningItems; ++i) {
        const QString source = local + u"/f%1.ts"_s.arg(i);
        if (!PelmoraTest::writeFile(source, "x"))
            return u"cannot write %1"_s.arg(source);
        TransferReservationItem item;
        item.sourcePaths = {source};
        item.destinationDir = share + u"/out"_s;
        items.append(item);
    }
    ShareCallGuard::setHungAfterMsForTesting(PlanningLimitMs);
    qputenv("PELMORA_SLOW_SHARE_NEVER_ANSWER", "/side/stuck.ts");
    PelmoraTest::FuseShare fuse;
    QString why;
    const bool mounted = fuse.mountSlow(server, share, PlanningDelayMs, &why);
    qunsetenv("PELMORA_SLOW_SHARE_NEVER_ANSWER");
    if (!mounted)
        return u"the share cannot be mounted: %1"_s.arg(why);
    // The share's own thread is caught in a call that never returns; the
    // planning's calls are the only others to the share.
    const QByteArray stuck = NativePath::encode(share + u"/side/stuck.ts"_s);
    if (!ShareCallGuard::post(share, [stuck] {
            struct stat st;
            ::stat(stuck.constData(), &st);
        }))
        return u"the share takes no call"_s;
    QThread thread;
    auto *worker = new TransferPlanningWorker;
    worker->setReservationPlanning(items, {}, SortOptions());
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, worker, &TransferPlanningWorker::run);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QSignalSpy finished(worker, &TransferPlanningWorker::finished);
    QElapsedTimer clock;
    clock.start();
    thread.start();
    qint64 silentAfterMs = -1;
    while (finished.isEmpty() && clock.elapsed() < 120000) {
        if (silentAfterMs < 0 && !ShareCallGuard::answers(share))
            silentAfterMs = clock.elapsed();
        finished.wait(20);
    }
    const qint64 plannedMs = clock.elapsed();
    // The mount goes first: the call that never returned fails and returns.
    fuse.unmount();
    thread.quit();
    thread.wait();
    std::printf("planned in %lld ms; the share counted as silent after %lld ms\n", plannedMs, silentAfterMs);
    if (finished.isEmpty())
        return u"the planning did not end"_s;
    // Only a planning that asked the share for longer than the limit tells.
    if (plannedMs < 3 * PlanningLimitMs)
        return u"the planning took only %1 ms: too short to tell"_s.arg(plannedMs);
    if (silentAfterMs >= 0)
        return u"the share counted as silent after %1 ms while the planning's calls to it returned"_s.arg(
            silentAfterMs);
    return QString();
}

int planningHelper(const QStringList &arguments)
{
    return PelmoraTest::runInPrivateMountNamespace(
        "planning-answers-helper", [&arguments] { return planningOnShare(arguments.value(0)); },
        PlanningNoMountNamespace);
}

} // namespace

void TestPlanningAnswersForShare::planningCallsTellTheShareAnswers()
{
    PelmoraTest::useFreshDataRoot(u"planning-answers"_s);
    const PelmoraTest::SandboxFolder dir(u"planning-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper({QDir(dir.path()).canonicalPath()}, 180000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    if (result.exitStatus == QProcess::NormalExit && result.exitCode == PlanningNoMountNamespace)
        QFAIL("the share cannot be mounted: no private mount namespace here");
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestPlanningAnswersForShare, planningHelper)
#include "tst_planninganswersforshare.moc"
