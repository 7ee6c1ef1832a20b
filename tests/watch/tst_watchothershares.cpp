#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"
#include "WatchEventLoopWait.h"
#include "WatchFiledCopies.h"
#include "WatchQuickProfile.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferReservationItem.h"
#include "sortrules/SortRuleRepository.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// Shares that nothing here uses cost local work nothing: a queued move
// between two folders of one local disk, and the filing of a local watch
// folder, take as long with stopped and slow shares mounted elsewhere as
// without them; and a profile whose recordings became ready later is served
// before another run of a profile that always has some ready. The shares are
// bindfs (stopped with SIGSTOP) and the test's slow passthrough, in the
// private mount namespace of a helper child.
class TestWatchOtherShares : public QObject
{
    Q_OBJECT
private slots:
    void localWorkIgnoresOtherShares_data();
    void localWorkIgnoresOtherShares();
    void laterProfileIsServedBeforeAnAlwaysReadyOne();
};

namespace {

constexpr int OtherSharesNoMountNamespace = 77;
// How long the slow shares take for each call.
constexpr int OtherSharesSlowDelayMs = 4000;

enum OtherWork {
    QueuedLocalMove,  // seven files moved between two local folders by the queue
    LocalRecordings,  // a local watch folder's recordings filed
};

// Shares mounted below root/other, used by nothing: `stopped` bindfs shares
// whose daemons are stopped and `slow` ones answering each call late.
class OtherShares
{
public:
    QString mount(const QString &root, int stopped, int slow)
    {
        for (int i = 0; i < stopped + slow; ++i) {
            const QString backing = u"%1/other/server-%2"_s.arg(root, QString::number(i));
            const QString point = u"%1/other/share-%2"_s.arg(root, QString::number(i));
            if (!QDir().mkpath(backing) || !QDir().mkpath(point)
                || !PelmoraTest::writeFile(backing + u"/drama there.ts"_s, QByteArray(1000, 't')))
                return u"cannot make %1"_s.arg(point);
            auto share = std::make_unique<PelmoraTest::FuseShare>();
            QString why;
            const bool mounted = i < stopped ? share->mount(backing, point, &why)
                                             : share->mountSlow(backing, point, OtherSharesSlowDelayMs, &why);
            if (!mounted)
                return u"a share cannot be mounted: %1"_s.arg(why);
            if (i < stopped)
                share->stop();
            m_shares.push_back(std::move(share));
        }
        return QString();
    }

    ~OtherShares()
    {
        for (const auto &share : m_shares)
            share->resume();
    }

private:
    std::vector<std::unique_ptr<PelmoraTest::FuseShare>> m_shares;
};

// The queue and the part the main window plays in it.
struct QueueParts
{
    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    SortRuleRepository repository;

    QueueParts()
    {
        TransferReservationItem::registerMetaTypes();
        handOff.connect(&runner, &ui, &runner);
        repository.load();
    }
};

// A watch over the profiles in the store, started on the queue; stopped
// with the run.
struct WatchRun
{
    QueueParts parts;
    WatchService service;

    WatchRun()
    {
        service.attach(&parts.repository, &parts.runner, nullptr);
        service.start();
    }
    ~WatchRun() { service.stop(); }
    // Whether its first run (the baseline of what is there) ended in time.
    bool started(int timeoutMs)
    {
        return WatchTest::waitInEventLoop([this] { return !service.firstRunPending() && !service.scanRunning(); },
                                          timeoutMs);
    }
};

// Seven files moved from one local folder to another by the queue, right
// after the start: how long the run took.
QString timeQueuedMove(const QString &root, qint64 *ms)
{
    const QString from = root + u"/from"_s;
    const QString to = root + u"/to"_s;
    if (!QDir().mkpath(from) || !QDir().mkpath(to))
        return u"cannot make the folders"_s;
    TransferReservationItem item;
    for (int i = 0; i < 7; ++i) {
        const QString path = u"%1/item %2.ts"_s.arg(from, QString::number(i));
        if (!PelmoraTest::writeFile(path, QByteArray(4096, 'm')))
            return u"cannot write %1"_s.arg(path);
        item.sourcePaths.append(path);
    }
    item.destinationDir = to;
    item.operation = TransferOperation::Move;
    QueueParts parts;
    QSignalSpy finished(&parts.runner, &ReservationQueueRunner::finished);
    QElapsedTimer clock;
    clock.start();
    parts.runner.start({item}, TransferPostAction::None, &parts.repository, nullptr, nullptr);
    if (!WatchTest::waitInEventLoop([&] { return !finished.isEmpty(); }, 120000))
        return u"the queued move did not end in 120 s"_s;
    *ms = clock.elapsed();
    if (!finished.first().at(0).toBool())
        return u"the queued move failed: %1"_s.arg(finished.first().at(2).toString());
    if (PelmoraTest::filesUnder(to).size() != 7 || !PelmoraTest::filesUnder(from).isEmpty())
        return u"moved: %1"_s.arg(PelmoraTest::filesUnder(to).join(u", "_s));
    return QString();
}

// A local watch folder: the first recording after the watch's start, from
// its writing until it is filed.
QString timeLocalRecording(const QString &root, qint64 *ms)
{
    const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    if (ruleSetId.isEmpty())
        return u"cannot save the rules"_s;
    const QString local = root + u"/local"_s;
    const QString out = root + u"/local-out"_s;
    if (!QDir().mkpath(local) || !QDir().mkpath(out))
        return u"cannot make the folders"_s;
    const QString id = u"11111111-0000-0000-0000-000000000001"_s;
    WatchProfileStore::instance()->setPaused(false);
    if (!WatchProfileStore::instance()->setProfiles(
            {WatchTest::quickMoveProfile(id, u"録画整理 local"_s, local, out, ruleSetId)}))
        return u"cannot save the profile"_s;
    WatchRun watch;
    if (!watch.started(60000))
        return u"the watch did not start"_s;
    QElapsedTimer clock;
    clock.start();
    if (!PelmoraTest::writeFile(local + u"/drama one.ts"_s, QByteArray(64 * 1024, 'l')))
        return u"cannot write the recording"_s;
    if (!WatchTest::waitInEventLoop([&] { return WatchTest::filedCopies(out, u"drama one.ts"_s) > 0; }, 120000))
        return u"the local recording was not filed in 120 s"_s;
    *ms = clock.elapsed();
    return QString();
}

QString otherSharesScenario(const QStringList &arguments)
{
    const int work = arguments.at(1).toInt();
    const int stopped = arguments.at(2).toInt();
    const int slow = arguments.at(3).toInt();
    const QString root = arguments.at(4);
    OtherShares shares;
    QString problem = shares.mount(root, stopped, slow);
    if (!problem.isEmpty())
        return problem;
    qint64 ms = -1;
    problem = work == QueuedLocalMove ? timeQueuedMove(root, &ms) : timeLocalRecording(root, &ms);
    std::printf("took-ms %lld\n", ms);
    std::fflush(stdout);
    return problem;
}

// Two move profiles, in store order: one on a slow share that always has
// recordings ready, then a local one whose recording becomes ready while the
// share's run goes. The local one is served next; the share's recording
// that came meanwhile after it; nothing twice.
QString turnsScenario(const QString &root)
{
    const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    if (ruleSetId.isEmpty())
        return u"cannot save the rules"_s;
    const QString backing = root + u"/nas-server"_s;
    const QString nas = root + u"/nas"_s;
    const QString nasOut = root + u"/nas-out"_s;
    const QString local = root + u"/local"_s;
    const QString localOut = root + u"/local-out"_s;
    for (const QString &folder : {backing, nas, nasOut, local, localOut}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    PelmoraTest::FuseShare share;
    QString why;
    // Each call waits this long, one at a time: a run of a few megabytes
    // lasts well beyond the time a recording needs to count as ready.
    if (!share.mountSlow(backing, nas, 400, &why))
        return u"the slow share cannot be mounted: %1"_s.arg(why);
    const QString shareId = u"22222222-0000-0000-0000-000000000002"_s;
    const QString localId = u"11111111-0000-0000-0000-000000000001"_s;
    WatchProfileStore::instance()->setPaused(false);
    if (!WatchProfileStore::instance()->setProfiles(
            {WatchTest::quickMoveProfile(shareId, u"録画整理 nas"_s, nas, nasOut, ruleSetId),
             WatchTest::quickMoveProfile(localId, u"録画整理 local"_s, local, localOut, ruleSetId)}))
        return u"cannot save the profiles"_s;
    WatchRun watch;
    if (!watch.started(120000))
        return u"the watch did not start"_s;

    // The share's first recordings; once their run goes, one more on the
    // share and one in the local folder.
    for (int i = 0; i < 4; ++i) {
        if (!PelmoraTest::writeFile(u"%1/drama first %2.ts"_s.arg(backing, QString::number(i)),
                                    QByteArray(1024 * 1024, 'a')))
            return u"cannot write the share's first recordings"_s;
    }
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (!WatchTest::waitInEventLoop([&] { return manager->isRunning() || manager->isPlanning(); }, 120000))
        return u"the share's first run did not start in 120 s"_s;
    // Written through the mount, so the share's change watch hears it at
    // once, as the local folder's hears the other.
    if (!PelmoraTest::writeFile(nas + u"/drama second.ts"_s, QByteArray(64 * 1024, 'b'))
        || !PelmoraTest::writeFile(local + u"/drama local.ts"_s, QByteArray(64 * 1024, 'l')))
        return u"cannot write the later recordings"_s;
    QElapsedTimer clock;
    clock.start();
    const bool localFiled = WatchTest::waitInEventLoop(
        [&] { return WatchTest::filedCopies(localOut, u"drama local.ts"_s) > 0; }, 240000);
    const qint64 localMs = clock.elapsed();
    const bool secondFiledFirst = WatchTest::filedCopies(nasOut, u"drama second.ts"_s) > 0;
    const int firstFiled = int(PelmoraTest::filesUnder(nasOut).size());
    std::printf("local recording filed after %lld ms; share's first recordings filed by then: %d\n", localMs,
                firstFiled);
    if (!localFiled)
        return u"the local recording was not filed in 240 s"_s;
    if (secondFiledFirst)
        return u"the share's later recording was filed before the local one that was ready as early"_s;
    if (!WatchTest::waitInEventLoop([&] { return WatchTest::filedCopies(nasOut, u"drama second.ts"_s) > 0; }, 240000))
        return u"the share's later recording was not filed in 240 s"_s;
    // Nothing twice: a further while of rescans files nothing again.
    QTest::qWait(8000);
    if (PelmoraTest::filesUnder(nasOut).size() != 5 || PelmoraTest::filesUnder(localOut).size() != 1)
        return u"filed: %1 / %2"_s.arg(PelmoraTest::filesUnder(nasOut).join(u", "_s),
                                      PelmoraTest::filesUnder(localOut).join(u", "_s));
    share.resume();
    return QString();
}

int otherSharesHelper(const QStringList &arguments)
{
    if (arguments.value(0) == u"turns"_s && arguments.size() == 2) {
        return PelmoraTest::runInPrivateMountNamespace(
            "watch-turns-helper", [&arguments] { return turnsScenario(arguments.at(1)); },
            OtherSharesNoMountNamespace);
    }
    if (arguments.value(0) != u"work"_s || arguments.size() != 5)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "watch-other-shares-helper", [&arguments] { return otherSharesScenario(arguments); },
        OtherSharesNoMountNamespace);
}

// Runs one helper child in a sandbox of its own; the time it reports.
qint64 runOtherSharesHelper(int work, int stopped, int slow)
{
    PelmoraTest::useFreshDataRoot(u"othershares"_s);
    const PelmoraTest::SandboxFolder dir(u"others-XXXXXX"_s);
    if (!dir.isValid())
        return -1;
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
        {u"work"_s, QString::number(work), QString::number(stopped), QString::number(slow),
         QDir(dir.path()).canonicalPath()},
        300000);
    std::printf("%d stopped, %d slow: %s", stopped, slow, result.standardOutput.constData());
    if (!result.started || result.exitStatus != QProcess::NormalExit || result.exitCode != 0) {
        std::printf("%s\n", result.standardError.right(2000).constData());
        return -1;
    }
    const QRegularExpressionMatch match =
        QRegularExpression(u"took-ms (\\d+)"_s).match(QString::fromUtf8(result.standardOutput));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

void TestWatchOtherShares::localWorkIgnoresOtherShares_data()
{
    QTest::addColumn<int>("work");
    QTest::addColumn<int>("stopped");
    QTest::addColumn<int>("slow");
    QTest::addColumn<int>("allowanceMs");
    QTest::newRow("queued local move, three stopped shares elsewhere") << int(QueuedLocalMove) << 3 << 0 << 3000;
    QTest::newRow("local recording, stopped and slow shares elsewhere") << int(LocalRecordings) << 3 << 3 << 5000;
}

void TestWatchOtherShares::localWorkIgnoresOtherShares()
{
    QFETCH(int, work);
    QFETCH(int, stopped);
    QFETCH(int, slow);
    QFETCH(int, allowanceMs);
    const qint64 without = runOtherSharesHelper(work, 0, 0);
    QVERIFY2(without >= 0, "the run without other shares failed");
    const qint64 with = runOtherSharesHelper(work, stopped, slow);
    QVERIFY2(with >= 0, "the run with other shares mounted failed");
    QVERIFY2(with <= without + allowanceMs,
             qPrintable(u"took %1 ms with the other shares mounted, %2 ms without"_s.arg(QString::number(with),
                                                                                          QString::number(without))));
}

void TestWatchOtherShares::laterProfileIsServedBeforeAnAlwaysReadyOne()
{
    PelmoraTest::useFreshDataRoot(u"watchturns"_s);
    const PelmoraTest::SandboxFolder dir(u"turns-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result =
        PelmoraTest::runHelper({u"turns"_s, QDir(dir.path()).canonicalPath()}, 600000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchOtherShares, otherSharesHelper)
#include "tst_watchothershares.moc"
