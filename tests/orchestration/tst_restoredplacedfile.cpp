#include "FiledOnce.h"
#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryController.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "orchestration/TransferUiController.h"
#include "platform/NativePath.h"
#include "transfer/engine/TransferCommon.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A queued move or copy of a recording, killed (SIGKILL) the moment its copy
// has its final name, restored to the reservation list at the next start and
// run again under "rename": the file that run put in place is known from the
// journal as its own, so the recording is at the destination once, never as
// " (2)", and a move's source goes only while it is still exactly what that
// run read. A source rewritten while the program was down, with its time put
// back, is kept whole and that run's copy goes; the next run files it whole.
// A recording the run had moved whole before the kill, whose name the next
// recording took before the start, keeps its only copy, and the new one is
// filed as another. A folder's move that had put more than a thousand files
// in place before it stopped knows every one of them when it resumes.
class TestRestoredPlacedFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filedOnceAfterAKill_data();
    void filedOnceAfterAKill();
    void folderOnAShareFiledOnceAfterAKill_data();
    void folderOnAShareFiledOnceAfterAKill();
    void nextRecordingUnderAMovedName();
    void folderPastAThousandFilesResumedOnce();

private:
    bool m_otherVolume = false;
};

// Named, not anonymous: the area's sources are built together.
namespace RestoredPlaced {

// A copy records files of this size and up: a recording is larger.
constexpr qint64 kRecordingBytes = TransferOperationContext::kPlacementRecordBytes + 8192;

QByteArray recordingBytes(int seed = 0)
{
    QByteArray bytes(int(kRecordingBytes), Qt::Uninitialized);
    for (qsizetype k = 0; k < bytes.size(); ++k)
        bytes[k] = char((k * 37 + k / 8191 + seed) & 0xff);
    return bytes;
}

// A folder on the disk for the sources and one on tmpfs for the destination
// (a move between them copies and deletes), with a data folder of its own.
struct TwoVolumes
{
    QTemporaryDir work;
    QTemporaryDir other{u"/dev/shm/pelmora-restored-XXXXXX"_s};
    TwoVolumes() { PelmoraTest::useFreshDataRoot(u"restoredplaced"_s); }
    bool valid() const { return work.isValid() && other.isValid(); }
    QString sources() const { return QFileInfo(work.path()).canonicalFilePath() + u"/rec"_s; }
    QString destination() const { return other.path() + u"/dst"_s; }
};

TransferReservationItem itemOf(const QString &source, const QString &destination, bool move,
                               TransferConflictPolicy policy = TransferConflictPolicy::AutoRename)
{
    TransferReservationItem item;
    item.sourcePaths = {source};
    item.destinationDir = destination;
    item.operation = move ? TransferOperation::Move : TransferOperation::Copy;
    item.conflictPolicy = policy;
    return item;
}

constexpr int FolderFiles = 20;
constexpr int KillWhenPlaced = 3;
constexpr int NoMountNamespace = 77;

QByteArray folderFileBytes(int index)
{
    QByteArray bytes(60000 + index * 997, Qt::Uninitialized);
    for (qsizetype k = 0; k < bytes.size(); ++k)
        bytes[k] = char((k * 29 + index * 13) % 241);
    return bytes;
}

QString folderFileName(int index)
{
    return u"第%1話.ts"_s.arg(index + 1, 4, 10, QLatin1Char('0'));
}

// The files under final names (no partial copies) in a folder.
int placedCount(const QString &folder)
{
    int placed = 0;
    for (const QString &name : PelmoraTest::filesUnder(folder))
        placed += name.contains(u".pelmora"_s) || name.startsWith(u'.') ? 0 : 1;
    return placed;
}

// Runs the store's items through the queue runner; the runner's outcome.
bool runQueue(TransferReservationStore *store, QString *message)
{
    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    QObject scope;
    handOff.connect(&runner, &ui, &scope);
    QSignalSpy finished(&runner, &ReservationQueueRunner::finished);
    runner.start(store->items(), TransferPostAction::None, nullptr, store, nullptr);
    if (!QTest::qWaitFor([&] { return finished.size() == 1; }, 120000)
        || !QTest::qWaitFor([] { return !TransferExecutionManager::instance()->isRunning(); }, 30000)) {
        *message = u"the run does not end"_s;
        return false;
    }
    *message = finished.first().at(2).toString();
    return finished.first().at(0).toBool();
}

QString folderOnShare(const QStringList &args);

// Child: <source> <destination> <move|copy> [<second source>]: runs the one
// reservation and is killed right after a copy got its final name (the
// second source's, when one is given). Or "folder" <source> <destination>
// <move|copy> <rename|skip>: killed once some of the folder's files are in
// place. Or <sandbox> "share" <bindfs|whole-seconds> <move|copy>
// <rename|skip>: the folder scenario onto a share.
int placedKillHelper(const QStringList &args)
{
    if (args.size() == 5 && args.at(1) == u"share"_s) {
        return PelmoraTest::runInPrivateMountNamespace("restored-folder-on-share",
                                                       [&args] { return folderOnShare(args); }, NoMountNamespace);
    }
    const bool folder = args.size() == 5 && args.at(0) == u"folder"_s;
    if (args.size() != 3 && args.size() != 4 && !folder)
        return 2;
    static QString killAt;
    killAt = !folder && args.size() == 4 ? QFileInfo(args.at(3)).fileName() : QString();
    static int argc = 1;
    static char name[] = "restored-placed-helper";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TransferReservationItem::registerMetaTypes();
    const QString destinationFolder = folder ? args.at(2) + u'/' + QFileInfo(args.at(1)).fileName() : QString();
    TransferExecutionManager::setWorkerPreparationForTesting([folder, destinationFolder](TransferReservationWorker *worker) {
        if (folder) {
            // Files are read ahead of their turn: the kill comes once some
            // are in place.
            worker->setAfterReadHookForTesting([destinationFolder](const QString &) {
                if (placedCount(destinationFolder) >= KillWhenPlaced) {
                    std::puts("PLACED");
                    std::fflush(stdout);
                    ::kill(::getpid(), SIGKILL);
                }
            });
            return;
        }
        worker->setAfterPlacedHookForTesting([](const QString &path) {
            if (!killAt.isEmpty() && QFileInfo(path).fileName() != killAt)
                return;
            std::puts("PLACED");
            std::fflush(stdout);
            ::kill(::getpid(), SIGKILL);
        });
    });
    ReservationQueueRunner runner;
    TransferUiController ui;
    TransferReservationStore store;
    QueueRunHandOff handOff;
    handOff.connect(&runner, &ui, &app);
    QObject::connect(&runner, &ReservationQueueRunner::finished, &app, [] {
        std::puts("DONE without a kill");
        QCoreApplication::exit(3);
    });
    if (folder) {
        store.addItem(itemOf(args.at(1), args.at(2), args.at(3) == u"move"_s,
                             args.at(4) == u"rename"_s ? TransferConflictPolicy::AutoRename : TransferConflictPolicy::Skip));
    } else {
        TransferReservationItem item = itemOf(args.at(0), args.at(1), args.at(2) == u"move"_s);
        if (args.size() == 4)
            item.sourcePaths.append(args.at(3));
        store.addItem(item);
    }
    QTimer::singleShot(0, &app, [&] { runner.start(store.items(), TransferPostAction::None, nullptr, &store, nullptr); });
    return app.exec();
}

// A folder of recordings moved or copied onto a share, the run killed once
// some of its files were in place, restored at the next start and run:
// each file once at the destination, never as " (2)" nor counted a
// same-name skip, and a move's sources gone (on the local disk, unchanged
// since before the run, each is proven by its change time).
QString folderOnShare(const QStringList &args)
{
    const QString root = args.at(0);
    const bool wholeSeconds = args.at(2) == u"whole-seconds"_s;
    const bool move = args.at(3) == u"move"_s;
    const QString server = root + u"/server"_s;
    const QString mountPoint = root + u"/share"_s;
    const QString folder = root + u"/rec/season"_s;
    for (const QString &path : {server, mountPoint, folder}) {
        if (!TransferCommon::makePath(path))
            return u"cannot make %1"_s.arg(path);
    }
    PelmoraTest::FuseShare share;
    QString why;
    if (wholeSeconds)
        qputenv("PELMORA_SLOW_SHARE_WHOLE_SECONDS", "1");
    if (!(wholeSeconds ? share.mountSlow(server, mountPoint, 0, &why) : share.mount(server, mountPoint, &why)))
        return u"the share cannot be mounted: %1"_s.arg(why);
    for (int i = 0; i < FolderFiles; ++i) {
        if (!PelmoraTest::writeFile(folder + u'/' + folderFileName(i), folderFileBytes(i)))
            return u"cannot write the sources"_s;
    }
    const PelmoraTest::HelperResult child =
        PelmoraTest::runHelper({u"folder"_s, folder, mountPoint, args.at(3), args.at(4)}, 120000);
    if (!child.started || child.exitStatus != QProcess::CrashExit || !child.standardOutput.contains("PLACED"))
        return u"the run was not killed: %1"_s.arg(QString::fromLocal8Bit(child.standardOutput));
    const QString target = mountPoint + u"/season"_s;
    const int placed = placedCount(target);
    std::printf("killed with %d of %d in place\n", placed, FolderFiles);

    TransferRecoveryController controller;
    if (controller.inspect() != TransferRecoveryController::Situation::NeedsDecision)
        return u"nothing to restore"_s;
    TransferReservationStore store;
    if (controller.restore(&store) != 1)
        return u"the run was not restored"_s;
    QString message;
    if (!runQueue(&store, &message))
        return u"the restored run failed: %1"_s.arg(message);
    const QString filed = PelmoraTest::filedOnceFailure(target, FolderFiles, folderFileName, folderFileBytes, message);
    if (!filed.isEmpty())
        return filed;
    const int sourcesLeft = QFileInfo::exists(folder) ? int(PelmoraTest::filesUnder(folder).size()) : 0;
    if (sourcesLeft != (move ? 0 : FolderFiles))
        return u"%1 sources left: %2"_s.arg(QString::number(sourcesLeft), message);
    return QString();
}

} // namespace RestoredPlaced

using namespace RestoredPlaced;

void TestRestoredPlacedFile::initTestCase()
{
    TransferReservationItem::registerMetaTypes();
    QTemporaryDir probe(u"/dev/shm/pelmora-probe-XXXXXX"_s);
    m_otherVolume = probe.isValid();
}

void TestRestoredPlacedFile::filedOnceAfterAKill_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("rewrite");
    QTest::newRow("move, source unchanged") << true << false;
    QTest::newRow("move, source rewritten while down") << true << true;
    QTest::newRow("copy, source unchanged") << false << false;
    QTest::newRow("copy, source rewritten while down") << false << true;
}

void TestRestoredPlacedFile::filedOnceAfterAKill()
{
    QFETCH(bool, move);
    QFETCH(bool, rewrite);
    if (!m_otherVolume)
        QSKIP("no tmpfs at /dev/shm: a move within one file system renames");
    const TwoVolumes volumes;
    QVERIFY(volumes.valid());
    const QString source = volumes.sources() + u"/ep 1.ts"_s;
    const QString destination = volumes.destination();
    const QString filed = destination + u"/ep 1.ts"_s;
    QByteArray expected = recordingBytes();
    QVERIFY(PelmoraTest::writeFile(source, expected));
    QVERIFY(QDir().mkpath(destination));

    const PelmoraTest::HelperResult child =
        PelmoraTest::runHelper({source, destination, move ? u"move"_s : u"copy"_s}, 120000);
    QVERIFY(child.started);
    QVERIFY2(child.exitStatus == QProcess::CrashExit && child.standardOutput.contains("PLACED"),
             child.standardOutput.constData());
    QCOMPARE(PelmoraTest::readFile(filed), expected);
    QVERIFY(QFileInfo::exists(source));

    if (rewrite) {
        struct stat before;
        QVERIFY(::lstat(NativePath::encode(source).constData(), &before) == 0);
        // Later than the last change the copy saw, as any restart is.
        const qint64 changedNs = qint64(before.st_ctim.tv_sec) * 1000000000 + before.st_ctim.tv_nsec;
        QTRY_VERIFY([changedNs] {
            struct timespec now;
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            return qint64(now.tv_sec) * 1000000000 + now.tv_nsec > changedNs;
        }());
        const QByteArray patch(64, 'x');
        const int fd = ::open(NativePath::encode(source).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, patch.constData(), size_t(patch.size()), 8192), ssize_t(patch.size()));
        ::close(fd);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, NativePath::encode(source).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
        expected.replace(8192, patch.size(), patch);
    }

    // The start: the user restores the run and runs it.
    TransferRecoveryController controller;
    QCOMPARE(controller.inspect(), TransferRecoveryController::Situation::NeedsDecision);
    TransferReservationStore store;
    QCOMPARE(controller.restore(&store), 1);
    QString message;
    const bool ok = runQueue(&store, &message);
    QVERIFY(!TransferRecoveryJournal::exists());

    if (rewrite) {
        // Skipped as changed, kept whole; that run's copy of what it was
        // is gone.
        QVERIFY2(ok, qPrintable(message));
        QCOMPARE(PelmoraTest::readFile(source), expected);
        QCOMPARE(PelmoraTest::filesUnder(destination), QStringList());
        // The user runs it again: filed whole, once.
        TransferReservationStore again;
        again.addItem(itemOf(source, destination, move));
        QVERIFY2(runQueue(&again, &message), qPrintable(message));
    } else {
        QVERIFY2(ok, qPrintable(message));
    }
    QCOMPARE(PelmoraTest::filesUnder(destination), QStringList{u"ep 1.ts"_s});
    QCOMPARE(PelmoraTest::readFile(filed), expected);
    QCOMPARE(QFileInfo::exists(source), !move);
    if (!move)
        QCOMPARE(PelmoraTest::readFile(source), expected);
}

void TestRestoredPlacedFile::folderOnAShareFiledOnceAfterAKill_data()
{
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("policy");
    for (const QString &share : {u"bindfs"_s, u"whole-seconds"_s}) {
        for (const QString &operation : {u"move"_s, u"copy"_s}) {
            for (const QString &policy : {u"rename"_s, u"skip"_s}) {
                QTest::newRow(qPrintable(u"%1, %2, %3"_s.arg(share, operation, policy)))
                    << share << operation << policy;
            }
        }
    }
}

void TestRestoredPlacedFile::folderOnAShareFiledOnceAfterAKill()
{
    QFETCH(QString, share);
    QFETCH(QString, operation);
    QFETCH(QString, policy);
    PelmoraTest::runScenarioHelper(u"restored-folder-on-share"_s, {u"share"_s, share, operation, policy}, 240000,
                                   NoMountNamespace);
}

void TestRestoredPlacedFile::nextRecordingUnderAMovedName()
{
    if (!m_otherVolume)
        QSKIP("no tmpfs at /dev/shm: a move within one file system renames");
    const TwoVolumes volumes;
    QVERIFY(volumes.valid());
    const QString first = volumes.sources() + u"/a.ts"_s;
    const QString second = volumes.sources() + u"/b.ts"_s;
    const QString destination = volumes.destination();
    const QByteArray firstBytes = recordingBytes(1);
    const QByteArray secondBytes = recordingBytes(2);
    QVERIFY(PelmoraTest::writeFile(first, firstBytes));
    QVERIFY(PelmoraTest::writeFile(second, secondBytes));
    QVERIFY(QDir().mkpath(destination));

    // a.ts is moved whole (its source deleted); the kill comes at b.ts.
    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({first, destination, u"move"_s, second}, 180000);
    QVERIFY(child.started);
    QVERIFY2(child.exitStatus == QProcess::CrashExit && child.standardOutput.contains("PLACED"),
             child.standardOutput.constData());
    QVERIFY(!QFileInfo::exists(first));
    QCOMPARE(PelmoraTest::readFile(destination + u"/a.ts"_s), firstBytes);
    // The next recording takes the first one's name before the start.
    const QByteArray nextBytes = recordingBytes(3);
    QVERIFY(PelmoraTest::writeFile(first, nextBytes));

    TransferRecoveryController controller;
    QCOMPARE(controller.inspect(), TransferRecoveryController::Situation::NeedsDecision);
    TransferReservationStore store;
    QCOMPARE(controller.restore(&store), 1);
    QString message;
    QVERIFY2(runQueue(&store, &message), qPrintable(message));
    QVERIFY(!TransferRecoveryJournal::exists());
    // The first recording's only copy is kept, the next one filed whole as
    // another file, the interrupted one finished once.
    const QStringList filed = PelmoraTest::filesUnder(destination);
    QVERIFY2(filed == (QStringList{u"a (2).ts"_s, u"a.ts"_s, u"b.ts"_s}),
             qPrintable(u"destination holds: %1; at the sources: %2"_s.arg(
                 filed.join(u", "_s), PelmoraTest::filesUnder(volumes.sources()).join(u", "_s))));
    QCOMPARE(PelmoraTest::readFile(destination + u"/a.ts"_s), firstBytes);
    QCOMPARE(PelmoraTest::readFile(destination + u"/a (2).ts"_s), nextBytes);
    QCOMPARE(PelmoraTest::readFile(destination + u"/b.ts"_s), secondBytes);
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(!QFileInfo::exists(second));
}

void TestRestoredPlacedFile::folderPastAThousandFilesResumedOnce()
{
    if (!m_otherVolume)
        QSKIP("no tmpfs at /dev/shm: a move within one file system renames");
    const TwoVolumes volumes;
    QVERIFY(volumes.valid());
    const QString folder = volumes.sources() + u"/season"_s;
    const QString destination = volumes.destination();
    constexpr int kFiles = 1100;
    for (int i = 0; i < kFiles; ++i)
        QVERIFY(PelmoraTest::writeFile(folder + u"/clip %1.ts"_s.arg(i), QByteArray::number(i).repeated(40)));
    QVERIFY(QDir().mkpath(destination));
    QVERIFY(TransferRecoveryJournal::begin({itemOf(folder, destination, true)}, {}, {}, ReservationKind::Transfer,
                                           QString()));

    // The run puts every file in place and records them, then stops before
    // any source goes (as a kill there would leave it).
    const QString id = TransferRecoveryJournal::currentExecutionId();
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    TransferOperationContext context;
    context.cancelRequested = &cancel;
    context.skipRequested = &skip;
    context.executionId = id;
    context.notePlacements = [id](const QList<PlacedFileRecord> &records) {
        TransferRecoveryJournal::notePlacedFiles(records, id);
    };
    context.durabilityHook = [](TransferOperationContext::DurabilityStep step, const QString &) {
        return step != TransferOperationContext::DurabilityStep::RemoveSource;
    };
    QString error;
    QVERIFY(!MoveOperation::runToPath(context, folder, destination + u"/season"_s, &error));
    QCOMPARE(PelmoraTest::filesUnder(destination).size(), kFiles);
    QCOMPARE(TransferRecoveryJournal::load().placedFiles.size(), kFiles);

    TransferRecoveryController controller;
    QCOMPARE(controller.inspect(), TransferRecoveryController::Situation::NeedsDecision);
    TransferReservationStore store;
    QCOMPARE(controller.restore(&store), 1);
    QString message;
    QVERIFY2(runQueue(&store, &message), qPrintable(message));
    // Every file once, none as " (2)", and every source released.
    const QStringList files = PelmoraTest::filesUnder(destination);
    QCOMPARE(files.size(), kFiles);
    QVERIFY(!files.join(u"\n"_s).contains(u" (2)"_s));
    QCOMPARE(PelmoraTest::readFile(destination + u"/season/clip 1099.ts"_s), QByteArray::number(1099).repeated(40));
    QCOMPARE(PelmoraTest::filesUnder(folder), QStringList());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestRestoredPlacedFile, placedKillHelper)
#include "tst_restoredplacedfile.moc"
