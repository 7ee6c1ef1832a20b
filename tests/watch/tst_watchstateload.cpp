#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"
#include "watch/WatchStateStore.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

// The watch state read at start on a thread of its own: the GUI thread runs
// while the read is held, nothing is saved over the file before the state
// is in use, a stop or the end during the read loses nothing, and a scan
// asked for meanwhile waits and then runs.
class TestWatchStateLoad : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readRunsOffTheGuiThread();
    void stopOrEndDuringTheReadLosesNothing_data();
    void stopOrEndDuringTheReadLosesNothing();
    void scanAskedForDuringTheReadWaits();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

namespace {

// Holds a read of the state file until the test lets it go.
QSemaphore g_readGate;
std::atomic<bool> g_readEntered{false};
std::atomic<bool> g_readOnGuiThread{false};

void holdStateRead(const QString &path)
{
    if (!path.endsWith(u"watch_state.json"_s))
        return;
    g_readOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    g_readEntered = true;
    // A read on the GUI thread would wait here while nothing can open the
    // gate: the test then fails after the limit instead of hanging.
    g_readGate.tryAcquire(1, 60000);
}

void armReadGate()
{
    while (g_readGate.tryAcquire()) {
    }
    g_readEntered = false;
    g_readOnGuiThread = false;
    JsonFileIO::setReadHookForTesting(&holdStateRead);
}

// Lets the held read go on; later reads (the test's own) are not held.
void releaseReadGate()
{
    JsonFileIO::setReadHookForTesting(nullptr);
    g_readGate.release();
}

WatchCandidateStore threeCandidates()
{
    WatchCandidateStore store;
    for (int i = 0; i < 3; ++i) {
        WatchCandidate c;
        c.path = u"/rec/waiting %1.ts"_s.arg(i);
        c.profileId = u"p1"_s;
        c.state = WatchCandidateState::WaitingStable;
        c.size = 100 + i;
        store.upsert(c);
    }
    store.markBaseline(u"/rec/old.ts"_s, QString(), 5, 6);
    return store;
}

int candidatesInFile()
{
    WatchCandidateStore back;
    if (!WatchStateStore::load(&back, nullptr))
        return -1;
    return back.count();
}

} // namespace

void TestWatchStateLoad::init()
{
    PelmoraTest::useFreshDataRoot(u"watchstateload"_s);
    JsonFileIO::setCommitHookForTesting(nullptr);
    JsonFileIO::setReadHookForTesting(nullptr);
    WatchStateStore::setFilePathOverrideForTests(QString());
    m_dir = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/load-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    m_root = watchCanonicalPath(m_dir->path());
    QVERIFY(WatchProfileStore::instance()->setPaused(false));
    QVERIFY(WatchProfileStore::instance()->setProfiles({WatchProfileStore::makeDefaultProfile()}));
}

void TestWatchStateLoad::cleanup()
{
    g_readGate.release(4); // a held read never outlives its test
    JsonFileIO::setReadHookForTesting(nullptr);
}

void TestWatchStateLoad::readRunsOffTheGuiThread()
{
    QVERIFY(WatchStateStore::save(threeCandidates()));
    QFile file(WatchStateStore::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    armReadGate();
    WatchService service;
    QSignalSpy loaded(&service, &WatchService::stateLoaded);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start();
    service.start();
    QVERIFY(service.isRunning());
    // The read is held on its thread while the GUI thread goes on ticking.
    QTRY_VERIFY_WITH_TIMEOUT(g_readEntered && ticks >= 3, 60000);
    QVERIFY(!g_readOnGuiThread);
    QVERIFY(!service.isStateLoaded());
    QVERIFY(service.snapshotCandidates().isEmpty());
    QVERIFY(service.firstRunPending());
    // Nothing read yet: a save asked for now leaves the file as it is.
    service.persistStateNow();
    QVERIFY(service.waitForStateSaved(60000));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    releaseReadGate();
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 60000);
    timer.stop();
    QVERIFY(service.isStateLoaded());
    QCOMPARE(service.snapshotCandidates().size(), 3);
    QVERIFY(!service.firstRunPending()); // a saved state and no profile to scan
    service.stop();
    QVERIFY(service.waitForStateSaved(60000));
    QCOMPARE(candidatesInFile(), 3);
}

void TestWatchStateLoad::stopOrEndDuringTheReadLosesNothing_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("never started") << false << false;
    QTest::newRow("ended during the read") << true << false;
    QTest::newRow("stopped during the read") << true << true;
}

void TestWatchStateLoad::stopOrEndDuringTheReadLosesNothing()
{
    QFETCH(bool, started);
    QFETCH(bool, stopped);
    QVERIFY(WatchStateStore::save(threeCandidates()));
    armReadGate();
    {
        WatchService service;
        if (started) {
            service.start();
            QTRY_VERIFY_WITH_TIMEOUT(g_readEntered, 60000);
        }
        if (stopped) {
            service.stop();
            QVERIFY(!service.isRunning());
            releaseReadGate();
            QVERIFY(service.waitForStateLoaded(60000));
            // Kept for the next start and the final save; nothing began.
            QCOMPARE(service.snapshotCandidates().size(), 3);
            QVERIFY(!service.isRunning());
        } else {
            releaseReadGate();
        }
    } // the end: waits for the read; saves only a state that was in use
    QCOMPARE(candidatesInFile(), 3);
}

void TestWatchStateLoad::scanAskedForDuringTheReadWaits()
{
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.name = u"rec"_s;
    p.enabled = true;
    p.watchFolder = m_root + u"/rec"_s;
    p.destinationFolder = m_root + u"/out"_s;
    p.ruleSetIds = {u"no-such-set"_s};
    QVERIFY(QDir().mkpath(p.watchFolder));
    QVERIFY(QDir().mkpath(p.destinationFolder));
    QVERIFY(WatchProfileStore::instance()->setProfiles({p}));
    const QString old = p.watchFolder + u"/old.ts"_s;
    QVERIFY(PelmoraTest::writeFile(old, QByteArray(100, 'r')));

    armReadGate();
    WatchService service;
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(g_readEntered, 60000);
    service.requestManualScan(p.id, WatchScanKind::Normal);
    service.reloadProfiles();
    QVERIFY(!service.scanRunning()); // waits for the state
    releaseReadGate();
    QVERIFY(service.waitForStateLoaded(60000));
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending() && !service.scanRunning(), 60000);
    // Merged with the startup scan: what was there became the baseline.
    QVERIFY(service.snapshotCandidates().isEmpty());
    service.stop();
    QVERIFY(service.waitForStateSaved(60000));
    WatchCandidateStore back;
    QVERIFY(WatchStateStore::load(&back, nullptr));
    QVERIFY(back.hasBaseline(watchCanonicalPath(old)));
}

PELMORA_TEST_MAIN(TestWatchStateLoad)
#include "tst_watchstateload.moc"
