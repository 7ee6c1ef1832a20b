#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferUiController.h"
#include "platform/NativePath.h"
#include "sortrules/SortRuleRepository.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"
#include "watch/WatchStateStore.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The watch service filing recordings through the real queue runner and
// execution manager over real files: a Move profile files a settled
// recording by a saved rule exactly once, and a child process killed in the
// middle of a Move job leaves, after a restart, nothing lost and nothing
// doubled: the moved source ends Ignored, the rest waits again.
class TestWatchServiceJob : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void moveProfileFilesByRuleOnce();
    void recordingChangedDuringItsMoveIsNamed();
    void killedDuringMoveJob();
    void jobEndedInsideStartKeepsItsStates();
};

namespace {

struct Setup
{
    QString root;
    WatchProfile profile;
};

QByteArray contentFor(int i)
{
    QByteArray bytes(2 * 1024 * 1024, Qt::Uninitialized);
    for (int k = 0; k < bytes.size(); ++k)
        bytes[k] = char((k * 31 + i * 7) & 0xff);
    return bytes;
}

// Rule "drama" saved in the rule file; a Move profile over root/rec → root/out.
Setup prepare(const QString &root, WatchExecutionMode mode)
{
    Setup s;
    s.root = root;
    const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.id = u"11111111-2222-3333-4444-555555555555"_s;
    p.name = u"録画整理"_s;
    p.enabled = true;
    p.watchFolder = root + u"/rec"_s;
    p.destinationFolder = root + u"/out"_s;
    p.ruleSetIds = {ruleSetId};
    p.executionMode = mode;
    p.stableIdleSeconds = 60;
    p.stableSampleIntervalSeconds = 10;
    p.stableSampleCount = 2;
    QDir().mkpath(p.watchFolder);
    QDir().mkpath(p.destinationFolder);
    WatchProfileStore::instance()->setPaused(false);
    WatchProfileStore::instance()->setProfiles({p});
    s.profile = p;
    return s;
}

// A watch service on a moving clock, filing through the real queue runner,
// started. Its members end in the order a test's locals would.
struct StartedService
{
    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    SortRuleRepository repository;
    WatchService service;
    qint64 now = QDateTime::currentMSecsSinceEpoch();

    StartedService()
    {
        TransferReservationItem::registerMetaTypes();
        handOff.connect(&runner, &ui, &runner); // ends with the test
        repository.load();
        service.setClockForTesting([this]() { return now; });
        service.attach(&repository, &runner, nullptr);
        service.start();
    }
    // Writes a recording into the profile's folder and has it found.
    bool addRecording(const WatchProfile &profile, const QString &source, const QByteArray &bytes)
    {
        if (!QTest::qWaitFor([this] { return !service.firstRunPending(); }, 20000)
            || !PelmoraTest::writeFile(source, bytes))
            return false;
        service.requestManualScan(profile.id, WatchScanKind::Normal);
        return QTest::qWaitFor([this] { return service.snapshotCandidates().size() == 1 && !service.scanRunning(); },
                               20000);
    }
};

// Drives a started service with a moving clock until the job has ended.
void settleAndRun(WatchService &service, qint64 &now)
{
    for (int i = 0; i < 12 && !service.isExecuting(); ++i) {
        now += 11000;
        service.tickForTesting();
    }
}

[[noreturn]] void killSelf()
{
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

// Child: "<root>": runs a Move job of three recordings and dies as soon as
// the first source has been removed by the move.
int serviceJobHelper(const QStringList &args)
{
    if (args.size() != 1)
        return 2;
    static int argc = 1;
    static char name[] = "watch-job-helper";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TransferReservationItem::registerMetaTypes();
    const QString root = args.at(0);
    WatchProfileStore::instance()->load();
    const WatchProfile p = WatchProfileStore::instance()->profiles().value(0);

    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    handOff.connect(&runner, &ui, &app);
    SortRuleRepository repository;
    repository.load();
    WatchService service;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    service.setClockForTesting([&now]() { return now; });
    service.attach(&repository, &runner, nullptr);

    const QStringList sources{p.watchFolder + u"/drama 1.ts"_s, p.watchFolder + u"/drama 2.ts"_s,
                              p.watchFolder + u"/drama 3.ts"_s};
    QTimer removalWatch;
    removalWatch.setInterval(0);
    QObject::connect(&removalWatch, &QTimer::timeout, &app, [sources]() {
        for (const QString &source : sources) {
            if (!QFileInfo::exists(source))
                killSelf();
        }
    });
    QTimer::singleShot(0, &app, [&]() {
        service.start();
        QTimer *driver = new QTimer(&app);
        driver->setInterval(20);
        QObject::connect(driver, &QTimer::timeout, &app, [&service, &now, &removalWatch]() {
            if (service.firstRunPending() || service.scanRunning())
                return;
            if (!service.isExecuting()) {
                now += 11000;
                service.tickForTesting();
            } else if (!removalWatch.isActive()) {
                removalWatch.start();
            }
        });
        driver->start();
    });
    QObject::connect(&runner, &ReservationQueueRunner::finished, &app, []() {
        std::puts("DONE without a kill");
        QCoreApplication::exit(3);
    });
    Q_UNUSED(root);
    return app.exec();
}

} // namespace

void TestWatchServiceJob::init()
{
    PelmoraTest::useFreshDataRoot(u"watchjob"_s);
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void TestWatchServiceJob::moveProfileFilesByRuleOnce()
{
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/job-XXXXXX"_s);
    const Setup s = prepare(watchCanonicalPath(dir.path()), WatchExecutionMode::Move);
    TransferReservationItem::registerMetaTypes();
    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    handOff.connect(&runner, &ui, &runner); // ends with this test
    SortRuleRepository repository;
    repository.load();

    WatchService service;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    service.setClockForTesting([&now]() { return now; });
    service.attach(&repository, &runner, nullptr);
    service.attach(&repository, &runner, nullptr); // again: still one handling per end
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);

    const QString source = s.profile.watchFolder + u"/drama 第1話.ts"_s;
    QVERIFY(PelmoraTest::writeFile(source, contentFor(1)));
    QVERIFY(PelmoraTest::writeFile(s.profile.watchFolder + u"/news.txt"_s, "not a recording"));
    service.requestManualScan(s.profile.id, WatchScanKind::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(service.snapshotCandidates().size() == 1 && !service.scanRunning(), 20000);

    QSignalSpy history(&service, &WatchService::historyChanged);
    settleAndRun(service, now);
    QVERIFY(service.isExecuting());
    QVERIFY(TransferExecutionManager::instance()->progressWindowSuppressed());
    QTRY_COMPARE_WITH_TIMEOUT(history.size(), 1, 60000);
    QVERIFY(!service.isExecuting());
    QVERIFY(!TransferExecutionManager::instance()->progressWindowSuppressed());

    QVERIFY(!QFileInfo::exists(source));
    const QStringList filed = PelmoraTest::filesUnder(s.profile.destinationFolder);
    QCOMPARE(filed, QStringList{u"drama/drama 第1話.ts"_s});
    QCOMPARE(PelmoraTest::readFile(s.profile.destinationFolder + u"/drama/drama 第1話.ts"_s), contentFor(1));
    const QList<WatchHistoryEntry> entries = WatchHistoryStore::load();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.last().successCount, 1);
    QCOMPARE(entries.last().deletedSourceCount, 1);
    QCOMPARE(service.lastNotificationText(), u"完了: 成功 1 / スキップ 0 / 変化 0 / 失敗 0"_s);

    // More ticks and scans: nothing is taken twice.
    for (int i = 0; i < 5; ++i) {
        now += 31000;
        service.tickForTesting();
        QTRY_VERIFY_WITH_TIMEOUT(!service.scanRunning(), 20000);
    }
    QVERIFY(!service.isExecuting());
    QCOMPARE(WatchHistoryStore::load().size(), 1);
    QCOMPARE(PelmoraTest::filesUnder(s.profile.destinationFolder), filed);
}

// A recording that grows after its job was planned is kept at its source,
// not filed: the job's history entry names it and says why, and it waits
// to settle again.
void TestWatchServiceJob::recordingChangedDuringItsMoveIsNamed()
{
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/job-XXXXXX"_s);
    const Setup s = prepare(watchCanonicalPath(dir.path()), WatchExecutionMode::Move);
    StartedService started;
    const QString source = s.profile.watchFolder + u"/drama 第2話.ts"_s;
    QVERIFY(started.addRecording(s.profile, source, contentFor(2)));

    // The recorder writes on once the job is planned, before its move.
    const QByteArray grown = contentFor(2) + QByteArray(4096, 'g');
    TransferExecutionManager::setWorkerPreparationForTesting([source, grown](TransferReservationWorker *) {
        PelmoraTest::writeFile(source, grown);
    });
    const auto unprepare = qScopeGuard([] { TransferExecutionManager::setWorkerPreparationForTesting({}); });
    QSignalSpy history(&started.service, &WatchService::historyChanged);
    settleAndRun(started.service, started.now);
    QTRY_COMPARE_WITH_TIMEOUT(history.size(), 1, 60000);

    QCOMPARE(PelmoraTest::readFile(source), grown);
    QCOMPARE(PelmoraTest::filesUnder(s.profile.destinationFolder), QStringList());
    const QList<WatchHistoryEntry> entries = WatchHistoryStore::load();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.last().successCount, 0);
    QCOMPARE(entries.last().sourceChangedCount, 1);
    QVERIFY2(entries.last().message.contains(u"移動中に変更されたため移動元を残しました: drama 第2話.ts"_s),
             qPrintable(entries.last().message));
}

void TestWatchServiceJob::killedDuringMoveJob()
{
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/crash-XXXXXX"_s);
    const Setup s = prepare(watchCanonicalPath(dir.path()), WatchExecutionMode::Move);
    // The first start takes a baseline; the recordings arrive afterwards.
    {
        WatchService first;
        first.start();
        QTRY_VERIFY_WITH_TIMEOUT(!first.firstRunPending(), 20000);
    }
    QHash<QString, QByteArray> contents;
    for (int i = 1; i <= 3; ++i) {
        const QString name = u"drama %1.ts"_s.arg(i);
        contents.insert(name, contentFor(i));
        QVERIFY(PelmoraTest::writeFile(s.profile.watchFolder + u'/' + name, contents.value(name)));
    }

    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({s.root}, 120000);
    QVERIFY(child.started);
    QVERIFY2(child.exitStatus == QProcess::CrashExit, child.standardOutput.constData());

    // Every recording exists whole in exactly one place (a finished copy
    // whose source is already gone, or the untouched source).
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        const QString source = s.profile.watchFolder + u'/' + it.key();
        const QString target = s.profile.destinationFolder + u"/drama/"_s + it.key();
        const bool atSource = QFileInfo::exists(source);
        const bool atTarget = QFileInfo::exists(target);
        QVERIFY2(atSource || atTarget, qPrintable(it.key()));
        if (atTarget && !atSource)
            QCOMPARE(PelmoraTest::readFile(target), it.value());
        if (atSource)
            QCOMPARE(PelmoraTest::readFile(source), it.value());
    }

    // Restart: what was being transferred waits again; a source moved
    // before the crash leaves the state with its file; nothing is executed
    // twice.
    WatchCandidateStore saved;
    bool firstRun = true;
    QVERIFY(WatchStateStore::load(&saved, &firstRun));
    QVERIFY(!firstRun);
    int movedInFile = 0;
    for (const WatchCandidate &c : saved.all()) {
        QVERIFY(c.state != WatchCandidateState::Transferring && c.state != WatchCandidateState::Planning);
        if (!QFileInfo::exists(c.path))
            ++movedInFile;
    }
    QVERIFY(movedInFile >= 1);

    WatchService restarted;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    restarted.setClockForTesting([&now]() { return now; });
    restarted.start();
    QTRY_VERIFY_WITH_TIMEOUT(!restarted.firstRunPending() && !restarted.scanRunning(), 20000);
    now += 11000;
    restarted.evaluateStabilityForTesting();
    for (const WatchCandidate &c : restarted.snapshotCandidates()) {
        QVERIFY2(QFileInfo::exists(c.path), qPrintable(c.path));
        QVERIFY(c.state == WatchCandidateState::WaitingStable || c.state == WatchCandidateState::Ready);
    }
    QCOMPARE(restarted.snapshotCandidates().size(), contents.size() - movedInFile);
}

void TestWatchServiceJob::jobEndedInsideStartKeepsItsStates()
{
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/refused-XXXXXX"_s);
    Setup s = prepare(watchCanonicalPath(dir.path()), WatchExecutionMode::Move);
    // The rule set is gone from the rule file: the runner ends the job
    // before any transfer, from inside its start.
    s.profile.ruleSetIds = {u"deleted-set"_s};
    WatchProfileStore::instance()->setProfiles({s.profile});
    StartedService started;
    WatchService &service = started.service;
    qint64 &now = started.now;
    const QString source = s.profile.watchFolder + u"/drama x.ts"_s;
    QVERIFY(started.addRecording(s.profile, source, contentFor(4)));

    QSignalSpy history(&service, &WatchService::historyChanged);
    for (int i = 0; i < 12 && history.isEmpty(); ++i) {
        now += 11000;
        service.tickForTesting();
    }
    QTRY_COMPARE_WITH_TIMEOUT(history.size(), 1, 30000);
    QVERIFY(!service.isExecuting());
    const QList<WatchCandidate> after = service.snapshotCandidates();
    QCOMPARE(after.size(), 1);
    // Failed with the runner's message: neither Completed from an earlier
    // run's outcomes nor put back to Ready to be tried on every tick.
    QCOMPARE(after.first().state, WatchCandidateState::Failed);
    QVERIFY(!after.first().lastError.isEmpty());
    QVERIFY(QFileInfo::exists(source));
    const QList<WatchHistoryEntry> entries = WatchHistoryStore::load();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().failedCount, 1);
    QCOMPARE(entries.first().successCount, 0);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchServiceJob, serviceJobHelper)
#include "tst_watchservicejob.moc"
