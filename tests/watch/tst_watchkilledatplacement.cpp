#include "TestSupport.h"

#include "FuseShare.h"
#include "PrivateMountNamespace.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryController.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "orchestration/TransferUiController.h"
#include "orchestration/UnsettledPlacements.h"
#include "platform/NativePath.h"
#include "sortrules/SortRuleRepository.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferOperationContext.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"
#include "watch/WatchStateStore.h"

#include <QDateTime>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A folder-watch job killed (SIGKILL) the moment its copy of a recording has
// its final name, before a move removed the source or the job ended; then a
// start as the user's: the recovery look first, then the watch. The
// recording is filed once: never a second copy " (2)", the source gone for a
// move and kept for a copy. A source rewritten while the program was down,
// with its modification time put back, is not taken for the one copied:
// that copy goes and the recording is filed again whole. After an orderly
// quit and one more start nothing is filed again. On a local folder and on
// a FUSE share (bindfs) as the destination.
class TestWatchKilledAtPlacement : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void filedOnceAfterAKill_data();
    void filedOnceAfterAKill();
    void filedOnceWhateverTheShareDoes_data();
    void filedOnceWhateverTheShareDoes();
};

// Named, not anonymous: the area's sources are built together.
namespace PlacedKill {

const QString kRecording = u"drama 1.ts"_s;
// Recordings of every size are recorded before their rename in a watch job;
// a panel's run records only files this large and up.
constexpr qint64 kLargeRecordingBytes = TransferOperationContext::kPlacementRecordBytes + 4096;
constexpr qint64 kSmallRecordingBytes = 1024 * 1024 + 4096;
constexpr int kNoNamespace = 7;

QByteArray recordingBytes(qint64 size)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (qsizetype k = 0; k < bytes.size(); ++k)
        bytes[k] = char((k * 131 + k / 4093) & 0xff);
    return bytes;
}

[[noreturn]] void killSelf()
{
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

qint64 coarseNowNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// 64 bytes rewritten in place and the modification time put back, as a
// program that touched the recording while Pelmora was down may leave it.
QString rewriteKeepingTime(const QString &path, QByteArray *expected)
{
    struct stat before;
    if (::lstat(NativePath::encode(path).constData(), &before) != 0)
        return u"cannot look at the source"_s;
    // Later than the last change the copy saw, as any restart is.
    const qint64 changedNs = qint64(before.st_ctim.tv_sec) * 1000000000 + before.st_ctim.tv_nsec;
    if (!QTest::qWaitFor([&] { return coarseNowNs() > changedNs; }, 5000))
        return u"the clock does not move"_s;
    const QByteArray patch(64, 'x');
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::pwrite(fd, patch.constData(), size_t(patch.size()), 4096) != patch.size()) {
        if (fd >= 0)
            ::close(fd);
        return u"cannot rewrite the source"_s;
    }
    ::close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return u"cannot put the time back"_s;
    expected->replace(4096, patch.size(), patch);
    return QString();
}

void prepareProfile(const QString &watchFolder, const QString &destination, bool move)
{
    const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.id = u"22222222-3333-4444-5555-666666666666"_s;
    p.name = u"録画整理"_s;
    p.enabled = true;
    p.watchFolder = watchFolder;
    p.destinationFolder = destination;
    p.ruleSetIds = {ruleSetId};
    p.executionMode = move ? WatchExecutionMode::Move : WatchExecutionMode::CopyTest;
    // A second copy would be named "drama 1 (2).ts".
    p.conflictPolicy = TransferConflictPolicy::AutoRename;
    p.stableIdleSeconds = 60;
    p.stableSampleIntervalSeconds = 10;
    p.stableSampleCount = 2;
    QDir().mkpath(p.watchFolder);
    QDir().mkpath(p.destinationFolder);
    WatchProfileStore::instance()->setPaused(false);
    WatchProfileStore::instance()->setProfiles({p});
}

bool watchIdle(const WatchService &service)
{
    return !service.firstRunPending() && !service.scanRunning() && !service.isExecuting();
}

// Ticks the watch long enough on its clock (the test's) for a recording to
// settle and be filed, each tick's work waited for; false when one does
// not end.
bool tickAWhile(WatchService &service, qint64 &now)
{
    for (int i = 0; i < 12; ++i) {
        now += 11000;
        service.tickForTesting();
        if (!QTest::qWaitFor([&] { return watchIdle(service); }, 120000))
            return false;
    }
    return true;
}

// Child: "file": files the settled recording with the saved profile and is
// killed by SIGKILL right after the copy got its final name.
int fileUntilPlaced()
{
    static int argc = 1;
    static char name[] = "placed-kill-helper";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TransferReservationItem::registerMetaTypes();
    WatchProfileStore::instance()->load();
    TransferExecutionManager::setWorkerPreparationForTesting([](TransferReservationWorker *worker) {
        worker->setAfterPlacedHookForTesting([](const QString &path) {
            std::printf("PLACED %s\n", qPrintable(NativePath::displayText(path)));
            killSelf();
        });
    });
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
    QTimer::singleShot(0, &app, [&]() {
        service.start();
        QTimer *driver = new QTimer(&app);
        driver->setInterval(20);
        QObject::connect(driver, &QTimer::timeout, &app, [&service, &now]() {
            if (service.firstRunPending() || service.scanRunning() || service.isExecuting())
                return;
            now += 11000;
            service.tickForTesting();
        });
        driver->start();
    });
    QObject::connect(&runner, &ReservationQueueRunner::finished, &app, []() {
        std::puts("DONE without a kill");
        QCoreApplication::exit(3);
    });
    return app.exec();
}

// The whole round; empty when every check held. The destination is a bindfs
// mount of root/server when onShare (in a private mount namespace), else
// localOut, a folder on another local file system (tmpfs), so that a move
// copies and deletes instead of renaming. slowWatch: the watch folder lies
// on the project's slow share (100 ms a call) instead, the destination on
// the sandbox's disk. stoppedAtStart: the bindfs destination does not
// answer at the start, and answers again after the watch has run a while.
QString killAndStartAgain(const QString &root, bool move, bool rewrite, qint64 size, bool onShare,
                          const QString &localOut = QString(), bool slowWatch = false, bool stoppedAtStart = false)
{
    QString destination = localOut + u"/out"_s;
    QString watchFolder = root + u"/rec"_s;
    std::unique_ptr<PelmoraTest::FuseShare> share;
    if (slowWatch) {
        const QString server = root + u"/server"_s;
        const QString mountPoint = root + u"/share"_s;
        QDir().mkpath(server + u"/rec"_s);
        QDir().mkpath(mountPoint);
        share = std::make_unique<PelmoraTest::FuseShare>();
        QString why;
        if (!share->mountSlow(server, mountPoint, 100, &why))
            return u"the slow share cannot be mounted: %1"_s.arg(why);
        watchFolder = mountPoint + u"/rec"_s;
        destination = root + u"/out"_s;
    } else if (onShare) {
        const QString server = root + u"/server"_s;
        const QString mountPoint = root + u"/share"_s;
        QDir().mkpath(server);
        QDir().mkpath(mountPoint);
        share = std::make_unique<PelmoraTest::FuseShare>();
        QString why;
        if (!share->mount(server, mountPoint, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);
        destination = mountPoint + u"/out"_s;
    }
    prepareProfile(watchFolder, destination, move);
    {
        // The first start takes a baseline; the recording comes afterwards.
        WatchService first;
        first.start();
        if (!QTest::qWaitFor([&] { return !first.firstRunPending(); }, 20000))
            return u"the first start does not end"_s;
    }
    const QString source = watchFolder + u"/"_s + kRecording;
    QByteArray expected = recordingBytes(size);
    if (!PelmoraTest::writeFile(source, expected))
        return u"cannot write the recording"_s;

    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({u"file"_s}, 180000);
    if (!child.started || child.exitStatus != QProcess::CrashExit || !child.standardOutput.contains("PLACED"))
        return u"the filing child was not killed at the rename: %1 %2"_s.arg(
            QString::fromLocal8Bit(child.standardOutput), QString::fromLocal8Bit(child.standardError));
    const QString filed = destination + u"/drama/"_s + kRecording;
    if (PelmoraTest::readFile(filed) != expected || !QFileInfo::exists(source))
        return u"the kill did not land between the rename and the end of the job"_s;
    if (rewrite) {
        const QString problem = rewriteKeepingTime(source, &expected);
        if (!problem.isEmpty())
            return problem;
    }

    if (stoppedAtStart && !share->stop())
        return u"the share cannot be stopped"_s;
    // The start: the question about the interrupted run first, then the watch.
    TransferRecoveryController controller;
    if (controller.inspect() != TransferRecoveryController::Situation::AutoWatchLeftover)
        return u"the interrupted watch job is not found as one"_s;
    if (TransferRecoveryJournal::exists())
        return u"the journal of the watch job is left"_s;
    // Settled off the window's thread; the watch holds the recording until
    // then. Waited for here, as the watch's clock below is the test's.
    if (!stoppedAtStart && !QTest::qWaitFor([] { return UnsettledPlacements::isEmpty(); }, 60000))
        return u"the interrupted job's placed file is not settled"_s;
    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    QObject scope;
    handOff.connect(&runner, &ui, &scope);
    SortRuleRepository repository;
    repository.load();
    WatchService restarted;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    restarted.setClockForTesting([&now]() { return now; });
    restarted.attach(&repository, &runner, nullptr);
    restarted.start();
    if (!QTest::qWaitFor([&] { return watchIdle(restarted); }, 20000))
        return u"the restarted watch does not settle"_s;
    if (!tickAWhile(restarted, now))
        return u"the restarted watch's job does not end"_s;
    if (stoppedAtStart) {
        // The record waits for the share and the watch holds the recording.
        if (UnsettledPlacements::isEmpty() || !UnsettledPlacements::holds(source))
            return u"the record was settled while its share did not answer"_s;
        share->resume();
        if (!QTest::qWaitFor([] { return UnsettledPlacements::isEmpty(); }, 60000))
            return u"the record is not settled once the share answers"_s;
        if (!tickAWhile(restarted, now))
            return u"the restarted watch's job does not end after the share answers"_s;
    }

    const QStringList files = PelmoraTest::filesUnder(destination);
    if (files != QStringList{u"drama/"_s + kRecording})
        return u"the destination holds %1"_s.arg(files.join(u", "_s));
    if (PelmoraTest::readFile(filed) != expected)
        return u"the filed recording is not the source's bytes as they are now"_s;
    if (QFileInfo::exists(source) == move)
        return move ? u"the moved source is still there"_s : u"the copied source is gone"_s;
    if (!move && PelmoraTest::readFile(source) != expected)
        return u"the copied source changed"_s;

    // An orderly quit, then one more start: what was filed stays filed (a
    // copy counted done at the start is named in the watch's state).
    restarted.stop();
    if (!restarted.waitForStateSaved(30000))
        return u"the watch's state is not saved at the quit"_s;
    if (!move && !PelmoraTest::readFile(WatchStateStore::filePath()).contains(source.toUtf8()))
        return u"the watch's state does not name the filed recording"_s;
    WatchService third;
    third.setClockForTesting([&now]() { return now; });
    third.attach(&repository, &runner, nullptr);
    third.start();
    if (!QTest::qWaitFor([&] { return watchIdle(third); }, 20000))
        return u"the third start's watch does not settle"_s;
    if (!tickAWhile(third, now))
        return u"the third start's job does not end"_s;
    const QStringList afterThird = PelmoraTest::filesUnder(destination);
    if (afterThird != QStringList{u"drama/"_s + kRecording})
        return u"after one more start the destination holds %1"_s.arg(afterThird.join(u", "_s));
    return QString();
}

int placedKillHelper(const QStringList &args)
{
    if (args == QStringList{u"file"_s})
        return fileUntilPlaced();
    // "share <root> <move|copy> <rewrite|same> <size> [slow|stopped]": the
    // round with a bindfs destination (stopped at the start), or the watch
    // folder on the slow share, in a mount namespace of its own.
    if ((args.size() != 5 && args.size() != 6) || args.at(0) != u"share"_s)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "placed-kill-share",
        [args]() {
            TransferReservationItem::registerMetaTypes();
            const bool slow = args.size() == 6 && args.at(5) == u"slow"_s;
            const bool stopped = args.size() == 6 && args.at(5) == u"stopped"_s;
            return killAndStartAgain(args.at(1), args.at(2) == u"move"_s, args.at(3) == u"rewrite"_s,
                                     args.at(4).toLongLong(), !slow, QString(), slow, stopped);
        },
        kNoNamespace);
}

} // namespace PlacedKill

using namespace PlacedKill;

void TestWatchKilledAtPlacement::init()
{
    PelmoraTest::useFreshDataRoot(u"placedkill"_s);
    WatchStateStore::setFilePathOverrideForTests(QString());
    TransferReservationItem::registerMetaTypes();
}

void TestWatchKilledAtPlacement::filedOnceAfterAKill_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("rewrite");
    QTest::addColumn<bool>("onShare");
    QTest::addColumn<qint64>("size");
    for (const qint64 size : {kLargeRecordingBytes, kSmallRecordingBytes}) {
        for (const bool onShare : {false, true}) {
            for (const bool move : {true, false}) {
                for (const bool rewrite : {false, true}) {
                    const QString name = u"%1, %2, %3, %4"_s.arg(
                        move ? u"move"_s : u"copy"_s,
                        rewrite ? u"source rewritten while down"_s : u"source unchanged"_s,
                        onShare ? u"bindfs destination"_s : u"local destination"_s,
                        size == kLargeRecordingBytes ? u"large recording"_s : u"small recording"_s);
                    QTest::newRow(qPrintable(name)) << move << rewrite << onShare << size;
                }
            }
        }
    }
}

void TestWatchKilledAtPlacement::filedOnceAfterAKill()
{
    QFETCH(bool, move);
    QFETCH(bool, rewrite);
    QFETCH(bool, onShare);
    QFETCH(qint64, size);
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/placed-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString root = watchCanonicalPath(dir.path());
    if (!onShare) {
        // tmpfs, beside the sandbox's disk.
        QTemporaryDir otherVolume(u"/dev/shm/pelmora-placed-XXXXXX"_s);
        struct stat here;
        struct stat there;
        if (!otherVolume.isValid() || ::stat(NativePath::encode(root).constData(), &here) != 0
            || ::stat(NativePath::encode(otherVolume.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("no tmpfs at /dev/shm beside the sandbox");
        const QString problem = killAndStartAgain(root, move, rewrite, size, false, otherVolume.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        return;
    }
    const PelmoraTest::HelperResult child = PelmoraTest::runHelper(
        {u"share"_s, root, move ? u"move"_s : u"copy"_s, rewrite ? u"rewrite"_s : u"same"_s, QString::number(size)},
        300000);
    QVERIFY(child.started);
    if (child.exitStatus == QProcess::NormalExit && child.exitCode == kNoNamespace)
        QSKIP(qPrintable(QString::fromLocal8Bit(child.standardOutput.trimmed())));
    QVERIFY2(child.exitStatus == QProcess::NormalExit && child.exitCode == 0,
             qPrintable(QString::fromLocal8Bit(child.standardOutput + child.standardError)));
}

// The recordings on a share answering 100 ms a call, or the destination
// share stopped at the start and answering again later: what the killed
// job had put in place is settled once the share answers, and the watch
// files nothing twice meanwhile.
void TestWatchKilledAtPlacement::filedOnceWhateverTheShareDoes_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("variant");
    QTest::newRow("move from the slow share") << true << u"slow"_s;
    QTest::newRow("copy from the slow share") << false << u"slow"_s;
    QTest::newRow("move, destination share stopped at the start") << true << u"stopped"_s;
    QTest::newRow("copy, destination share stopped at the start") << false << u"stopped"_s;
}

void TestWatchKilledAtPlacement::filedOnceWhateverTheShareDoes()
{
    QFETCH(bool, move);
    QFETCH(QString, variant);
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/placed-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const QString root = watchCanonicalPath(dir.path());
    const PelmoraTest::HelperResult child =
        PelmoraTest::runHelper({u"share"_s, root, move ? u"move"_s : u"copy"_s, u"same"_s,
                                QString::number(kSmallRecordingBytes), variant},
                               300000);
    QVERIFY(child.started);
    if (child.exitStatus == QProcess::NormalExit && child.exitCode == kNoNamespace)
        QSKIP(qPrintable(QString::fromLocal8Bit(child.standardOutput.trimmed())));
    QVERIFY2(child.exitStatus == QProcess::NormalExit && child.exitCode == 0,
             qPrintable(QString::fromLocal8Bit(child.standardOutput + child.standardError)));
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchKilledAtPlacement, placedKillHelper)
#include "tst_watchkilledatplacement.moc"
