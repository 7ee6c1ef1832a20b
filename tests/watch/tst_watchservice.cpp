#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchEvent.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchInbox.h"
#include "platform/NativePath.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"
#include "watch/WatchStateStore.h"

#include <QDateTime>

#include <atomic>
#include <memory>

#include <sys/stat.h>
#include <utime.h>

using namespace Qt::StringLiterals;

// The watch service over real folders, a real scan thread and a clock the
// test moves: the start-up baseline, a growing file never taken, a settled
// one previewed once and never again, a restart that remembers, recordings
// deleted before they were taken forgotten after the retention or a
// restart, idle rescans that leave the state file alone, request merging,
// cancels, the include-existing hold and a reload that cannot stall the
// baseline.
class TestWatchService : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void startWithoutProfilesStartsTheTick();
    void baselineThenNewRecordingPreviewedOnce();
    void growingFileIsNeverTaken();
    void scanLooksAreSamples();
    void restartRemembersWhatItWasDoing();
    void deletedFileIsIgnored();
    void deletedRecordingsAreForgotten_data();
    void deletedRecordingsAreForgotten();
    void settledFileGoneForGoodLeaves_data();
    void settledFileGoneForGoodLeaves();
    void idleRescansWriteNothing();
    void eventsAreHints_data();
    void eventsAreHints();
    void manualScanAndSummary();
    void cancelDropsTheRunningScan();
    void includeExistingHoldIsPerProfile();
    void reloadEndsTheBaselineOfDeletedProfiles();

private:
    WatchProfile addProfile(const QString &name, WatchExecutionMode mode = WatchExecutionMode::Preview);
    void setClock(WatchService &service);
    void waitIdle(WatchService &service);
    // Started on the test's clock, its first scans done.
    void startSettled(WatchService &service);
    // A file written into the profile's folder and found by a scan.
    void writeAndFind(WatchService &service, const WatchProfile &p, const QString &path, qint64 size);
    void rescan(WatchService &service, const WatchProfile &p);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    qint64 m_now = 0;
    QList<WatchProfile> m_profiles;
};

namespace {

bool writeSized(const QString &path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PelmoraTest::writeFile(path, QByteArray(size, 'r'));
}

bool appendBytes(const QString &path, int size)
{
    QFile f(path);
    if (!f.open(QIODevice::Append))
        return false;
    return f.write(QByteArray(size, 'g')) == size;
}

WatchCandidateState stateOf(const WatchService &service, const QString &path)
{
    const QString key = watchCanonicalPath(path);
    for (const WatchCandidate &c : service.snapshotCandidates()) {
        if (c.path == key)
            return c.state;
    }
    return WatchCandidateState(-1);
}

WatchCandidate candidateOf(const WatchService &service, const QString &path)
{
    const QString key = watchCanonicalPath(path);
    for (const WatchCandidate &c : service.snapshotCandidates()) {
        if (c.path == key)
            return c;
    }
    return WatchCandidate();
}

bool hasCandidate(const WatchService &service, const QString &path)
{
    return int(stateOf(service, path)) >= 0;
}

// What a recorder's hook leaves in the inbox.
bool enqueueRecorderEvent(WatchEventKind kind, const QString &path, const QString &detail, bool success)
{
    WatchEvent event;
    event.kind = kind;
    event.source = WatchEventSource::Edcb;
    event.path = path;
    event.detail = detail;
    event.success = success;
    return WatchInbox::enqueue(event);
}

// The candidates the state file holds, by path.
QStringList candidatePathsInStateFile()
{
    WatchCandidateStore back;
    if (!WatchStateStore::load(&back, nullptr))
        return {u"(unreadable)"_s};
    QStringList paths;
    for (const WatchCandidate &c : back.all())
        paths << c.path;
    return paths;
}

std::atomic<int> g_stateFileCommits{0};

void countStateFileCommits(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == JsonFileIO::CommitStage::AfterCommit && path.endsWith(u"watch_state.json"_s))
        ++g_stateFileCommits;
}

// Which file the state file is, and when it was last written.
struct StateFileId
{
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const StateFileId &other) const = default;
};

StateFileId stateFileId(const QString &path)
{
    struct stat st;
    if (::stat(NativePath::encode(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

void TestWatchService::init()
{
    PelmoraTest::useFreshDataRoot(u"watchservice"_s);
    JsonFileIO::setCommitHookForTesting(nullptr);
    WatchStateStore::setFilePathOverrideForTests(QString());
    m_dir = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/svc-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    m_root = watchCanonicalPath(m_dir->path());
    m_now = QDateTime::currentMSecsSinceEpoch();
    m_profiles.clear();
    QVERIFY(WatchProfileStore::instance()->setPaused(false));
    QVERIFY(WatchProfileStore::instance()->setProfiles({WatchProfileStore::makeDefaultProfile()}));
}

WatchProfile TestWatchService::addProfile(const QString &name, WatchExecutionMode mode)
{
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.name = name;
    p.enabled = true;
    p.watchFolder = m_root + u"/"_s + name;
    p.destinationFolder = m_root + u"/out-"_s + name;
    QDir().mkpath(p.watchFolder);
    QDir().mkpath(p.destinationFolder);
    p.ruleSetIds = {u"no-such-set"_s};
    p.executionMode = mode;
    p.stableIdleSeconds = 60;
    p.stableSampleIntervalSeconds = 10;
    p.stableSampleCount = 2;
    p.rescanIntervalSeconds = 30;
    m_profiles.append(p);
    WatchProfileStore::instance()->setProfiles(m_profiles);
    return p;
}

void TestWatchService::setClock(WatchService &service)
{
    service.setClockForTesting([this]() { return m_now; });
}

void TestWatchService::waitIdle(WatchService &service)
{
    QTRY_VERIFY_WITH_TIMEOUT(!service.scanRunning() && !service.isExecuting(), 20000);
}

void TestWatchService::startSettled(WatchService &service)
{
    setClock(service);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);
}

void TestWatchService::writeAndFind(WatchService &service, const WatchProfile &p, const QString &path, qint64 size)
{
    QVERIFY(writeSized(path, size));
    service.requestManualScan(p.id, WatchScanKind::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(hasCandidate(service, path), 20000);
    waitIdle(service);
}

void TestWatchService::rescan(WatchService &service, const WatchProfile &p)
{
    service.requestManualScan(p.id, WatchScanKind::Normal);
    waitIdle(service);
}

void TestWatchService::startWithoutProfilesStartsTheTick()
{
    WatchService service;
    setClock(service);
    QSignalSpy status(&service, &WatchService::scanStatusChanged);
    service.start();
    QVERIFY(service.isRunning());
    // The state is read on its own thread; the watch begins once it is in use.
    QVERIFY(service.waitForStateLoaded(60000));
    QVERIFY(service.isStateLoaded());
    QVERIFY(!service.firstRunPending());
    QVERIFY(status.size() >= 1);
    service.start(); // a second start changes nothing
    QCOMPARE(service.scanStatusSummaryText(), u"未スキャン"_s);
}

void TestWatchService::baselineThenNewRecordingPreviewedOnce()
{
    const WatchProfile p = addProfile(u"rec"_s);
    const QString old = p.watchFolder + u"/old.ts"_s;
    QVERIFY(writeSized(old, 100));

    WatchService service;
    setClock(service);
    service.start();
    QVERIFY(service.firstRunPending());
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);
    // The first run takes what was there as the baseline, not as work.
    QVERIFY(!hasCandidate(service, old));
    // The state is written on its own thread.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(WatchStateStore::filePath()), 60000);

    const QString fresh = p.watchFolder + u"/new.ts"_s;
    QVERIFY(writeSized(fresh, 500));
    service.requestManualScan(p.id, WatchScanKind::Normal);
    QCOMPARE(service.lastNotificationText(), u"今すぐスキャンを開始しました（rec）"_s);
    QTRY_VERIFY_WITH_TIMEOUT(hasCandidate(service, fresh), 20000);
    waitIdle(service);
    QVERIFY(!hasCandidate(service, old));

    // Samples every 10 s; ready once unchanged for 60 s and twice in a row.
    for (int i = 0; i < 8 && stateOf(service, fresh) != WatchCandidateState::PreviewCompleted; ++i) {
        m_now += 11000;
        service.tickForTesting();
        waitIdle(service);
    }
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(service, fresh), WatchCandidateState::Failed, 20000);
    // The rule set does not exist: the preview fails, says so, and leaves
    // the file where it was.
    QVERIFY(QFileInfo::exists(fresh));
    const QList<WatchHistoryEntry> history = WatchHistoryStore::load();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.last().failedCount, 1);
    QCOMPARE(service.lastNotificationText(), u"プレビュー失敗"_s);

    // Later ticks and scans never take it again.
    for (int i = 0; i < 4; ++i) {
        m_now += 31000;
        service.tickForTesting();
        waitIdle(service);
    }
    QCOMPARE(stateOf(service, fresh), WatchCandidateState::Failed);
    QCOMPARE(WatchHistoryStore::load().size(), 1);
}

void TestWatchService::growingFileIsNeverTaken()
{
    const WatchProfile p = addProfile(u"grow"_s);
    WatchService service;
    setClock(service);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);

    const QString growing = p.watchFolder + u"/live.ts"_s;
    writeAndFind(service, p, growing, 10);
    // Long gaps between samples, but the file grows each time: never ready.
    for (int i = 0; i < 12; ++i) {
        QVERIFY(appendBytes(growing, 188 * (i + 1)));
        m_now += 120000;
        service.evaluateStabilityForTesting();
        QCOMPARE(stateOf(service, growing), WatchCandidateState::WaitingStable);
    }
    // A file whose size stays but whose time moves is still being written.
    const qint64 seconds = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 3; ++i) {
        struct utimbuf times {time_t(seconds + 100 + i), time_t(seconds + 100 + i)};
        QCOMPARE(::utime(NativePath::encode(growing).constData(), &times), 0);
        m_now += 120000;
        service.evaluateStabilityForTesting();
        QCOMPARE(stateOf(service, growing), WatchCandidateState::WaitingStable);
    }
    // Settled: ready only after the idle time has passed since the last change.
    m_now += 11000;
    service.evaluateStabilityForTesting();
    QCOMPARE(stateOf(service, growing), WatchCandidateState::WaitingStable);
    m_now += 61000;
    service.evaluateStabilityForTesting();
    QCOMPARE(stateOf(service, growing), WatchCandidateState::Ready);
}

void TestWatchService::scanLooksAreSamples()
{
    // A scan looks at every file's size and time: that look is the first
    // sample of a recording it finds, and a rescan's look is the sample of
    // one waiting to settle that is due one. Samples stay apart by the
    // interval, and a changed file starts its run again.
    const WatchProfile p = addProfile(u"looks"_s);
    WatchService service;
    startSettled(service);
    const QString file = p.watchFolder + u"/drama.ts"_s;
    writeAndFind(service, p, file, 100);
    QCOMPARE(candidateOf(service, file).stableHits, 1);
    QCOMPARE(candidateOf(service, file).lastSampleMs, m_now);

    // A rescan before the interval is no sample.
    m_now += 3000;
    rescan(service, p);
    QCOMPARE(candidateOf(service, file).stableHits, 1);
    // One after it is, and finds it changed: a new run.
    QVERIFY(appendBytes(file, 50));
    m_now += 10000;
    rescan(service, p);
    QCOMPARE(candidateOf(service, file).stableHits, 1);
    QCOMPARE(candidateOf(service, file).lastSampleMs, m_now);
    QCOMPARE(candidateOf(service, file).lastChangeMs, m_now);
    // Unchanged at the next look, the idle time passed: settled by the
    // rescan, with no sample of its own.
    m_now += 61000;
    rescan(service, p);
    QCOMPARE(candidateOf(service, file).stableHits, 2);
    QVERIFY(candidateOf(service, file).state != WatchCandidateState::WaitingStable);
}

void TestWatchService::restartRemembersWhatItWasDoing()
{
    const WatchProfile p = addProfile(u"again"_s);
    const QString waiting = p.watchFolder + u"/waiting.ts"_s;
    {
        WatchService service;
        setClock(service);
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
        waitIdle(service);
        QVERIFY(writeSized(waiting, 300));
        service.requestManualScan(p.id, WatchScanKind::Normal);
        QTRY_VERIFY_WITH_TIMEOUT(hasCandidate(service, waiting), 20000);
        waitIdle(service);
        m_now += 11000;
        service.evaluateStabilityForTesting();
        QCOMPARE(stateOf(service, waiting), WatchCandidateState::WaitingStable);
    } // destroyed: state saved

    WatchService restarted;
    setClock(restarted);
    restarted.start();
    QVERIFY(restarted.waitForStateLoaded(60000));
    // Not a first run any more: no new baseline swallows what was waiting.
    QCOMPARE(stateOf(restarted, waiting), WatchCandidateState::WaitingStable);
    QTRY_VERIFY_WITH_TIMEOUT(!restarted.firstRunPending(), 20000);
    waitIdle(restarted);
    QCOMPARE(stateOf(restarted, waiting), WatchCandidateState::WaitingStable);
}

void TestWatchService::deletedFileIsIgnored()
{
    const WatchProfile p = addProfile(u"gone"_s);
    WatchService service;
    setClock(service);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);
    const QString file = p.watchFolder + u"/short.ts"_s;
    QVERIFY(writeSized(file, 50));
    service.requestManualScan(p.id, WatchScanKind::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(hasCandidate(service, file), 20000);
    waitIdle(service);
    QVERIFY(QFile::remove(file));
    m_now += 11000;
    service.evaluateStabilityForTesting();
    QCOMPARE(stateOf(service, file), WatchCandidateState::Ignored);
    for (const WatchCandidate &c : service.snapshotCandidates())
        QCOMPARE(c.lastError, u"ファイルがありません"_s);
}

void TestWatchService::deletedRecordingsAreForgotten_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("after the retention") << false;
    QTest::newRow("after a restart") << true;
}

void TestWatchService::deletedRecordingsAreForgotten()
{
    QFETCH(bool, restart);
    const WatchProfile p = addProfile(u"gone"_s);
    auto service = std::make_unique<WatchService>();
    startSettled(*service);

    QStringList aborted;
    for (int i = 0; i < 5; ++i)
        aborted << p.watchFolder + u"/aborted %1.ts"_s.arg(i);
    const QString kept = p.watchFolder + u"/kept.ts"_s;
    for (const QString &path : aborted + QStringList{kept})
        QVERIFY(writeSized(path, 100));
    service->requestManualScan(p.id, WatchScanKind::Normal);
    QTRY_COMPARE_WITH_TIMEOUT(service->snapshotCandidates().size(), 6, 60000);
    waitIdle(*service);
    // Deleted before they were taken: shown as ignored.
    for (const QString &path : std::as_const(aborted))
        QVERIFY(QFile::remove(path));
    m_now += 11000;
    service->evaluateStabilityForTesting();
    for (const QString &path : std::as_const(aborted))
        QCOMPARE(stateOf(*service, path), WatchCandidateState::Ignored);

    if (restart) {
        service.reset(); // the end saves them as they are
        QCOMPARE(candidatePathsInStateFile().size(), 6);
        service = std::make_unique<WatchService>();
        setClock(*service);
        service->start();
        QVERIFY(service->waitForStateLoaded(60000));
    } else {
        // Still shown a while after they went.
        m_now += WatchService::VanishedRetentionMs / 2;
        service->requestManualScan(p.id, WatchScanKind::Normal);
        waitIdle(*service);
        for (const QString &path : std::as_const(aborted))
            QCOMPARE(stateOf(*service, path), WatchCandidateState::Ignored);
        m_now += WatchService::VanishedRetentionMs / 2;
        service->requestManualScan(p.id, WatchScanKind::Normal);
        waitIdle(*service);
    }
    QCOMPARE(service->snapshotCandidates().size(), 1);
    // Still taken: the rescans' looks at it, minutes apart, are samples of
    // their own and may have found it settled meanwhile.
    const WatchCandidateState keptState = stateOf(*service, kept);
    QVERIFY2(keptState == WatchCandidateState::WaitingStable || keptState == WatchCandidateState::Ready,
             qPrintable(QString::number(int(keptState))));
    service->stop();
    QVERIFY(service->waitForStateSaved(60000));
    QCOMPARE(candidatePathsInStateFile(), QStringList{watchCanonicalPath(kept)});
    service.reset();
}

void TestWatchService::settledFileGoneForGoodLeaves_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("running") << false;
    QTest::newRow("at a restart") << true;
}

// A file there before the watch began, deleted: its baseline entry stays
// past the ten minutes of a recording deleted before it was filed, and
// leaves once it has been missing for the settled retention.
void TestWatchService::settledFileGoneForGoodLeaves()
{
    QFETCH(bool, restart);
    const WatchProfile p = addProfile(u"settled"_s);
    const QString old = p.watchFolder + u"/old.ts"_s;
    const QString key = watchCanonicalPath(old);
    QVERIFY(writeSized(old, 100));
    auto service = std::make_unique<WatchService>();
    startSettled(*service);
    const auto baselineInStateFile = [&service, &key]() {
        service->persistStateNow();
        if (!service->waitForStateSaved(60000))
            return false;
        WatchCandidateStore back;
        return WatchStateStore::load(&back, nullptr) && back.hasBaseline(key);
    };
    QVERIFY(baselineInStateFile());

    QVERIFY(QFile::remove(old));
    service->requestManualScan(p.id, WatchScanKind::Normal);
    waitIdle(*service);
    m_now += 2 * WatchService::VanishedRetentionMs;
    service->requestManualScan(p.id, WatchScanKind::Normal);
    waitIdle(*service);
    QVERIFY(baselineInStateFile());

    m_now += WatchService::SettledRetentionMs;
    if (restart) {
        service.reset();
        service = std::make_unique<WatchService>();
        setClock(*service);
        service->start();
        QVERIFY(service->waitForStateLoaded(60000));
    } else {
        service->requestManualScan(p.id, WatchScanKind::Normal);
    }
    waitIdle(*service);
    QVERIFY(!baselineInStateFile());
    service.reset();
}

void TestWatchService::idleRescansWriteNothing()
{
    const WatchProfile p = addProfile(u"idle"_s);
    QVERIFY(writeSized(p.watchFolder + u"/old.ts"_s, 100)); // the first run's baseline
    WatchService service;
    startSettled(service);
    // A recording the recorder reported as failed stays ignored while its
    // file is there, and a deleted one is forgotten after the retention.
    const QString failed = p.watchFolder + u"/failed.ts"_s;
    const QString deleted = p.watchFolder + u"/deleted.ts"_s;
    QVERIFY(writeSized(failed, 100));
    QVERIFY(writeSized(deleted, 100));
    QVERIFY(enqueueRecorderEvent(WatchEventKind::Failed, failed, u"録画失敗"_s, false));
    service.tickForTesting();
    QCOMPARE(stateOf(service, failed), WatchCandidateState::Ignored);
    service.requestManualScan(p.id, WatchScanKind::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(int(stateOf(service, deleted)) >= 0, 60000);
    waitIdle(service);
    QVERIFY(QFile::remove(deleted));
    m_now += 11000;
    service.evaluateStabilityForTesting();
    m_now += WatchService::VanishedRetentionMs;
    service.requestManualScan(p.id, WatchScanKind::Normal);
    waitIdle(service);
    QCOMPARE(service.snapshotCandidates().size(), 1);
    service.persistStateNow();
    QVERIFY(service.waitForStateSaved(60000));
    QCOMPARE(candidatePathsInStateFile(), QStringList{watchCanonicalPath(failed)});

    g_stateFileCommits = 0;
    JsonFileIO::setCommitHookForTesting(&countStateFileCommits);
    const StateFileId before = stateFileId(WatchStateStore::filePath());
    for (int i = 0; i < 10; ++i) {
        m_now += 31000;
        service.tickForTesting(); // the rescan is due
        QVERIFY(service.scanRunning() || service.lastScanMsForProfile(p.id) == m_now);
        waitIdle(service);
        QCOMPARE(service.lastScanMsForProfile(p.id), m_now);
        service.persistStateNow();
        QVERIFY(service.waitForStateSaved(60000));
    }
    QCOMPARE(g_stateFileCommits.load(), 0);
    QCOMPARE(stateFileId(WatchStateStore::filePath()), before);

    // A real change is written.
    const QString fresh = p.watchFolder + u"/new.ts"_s;
    QVERIFY(writeSized(fresh, 100));
    service.requestManualScan(p.id, WatchScanKind::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(int(stateOf(service, fresh)) >= 0, 60000);
    waitIdle(service);
    service.persistStateNow();
    QVERIFY(service.waitForStateSaved(60000));
    QCOMPARE(g_stateFileCommits.load(), 1);
    JsonFileIO::setCommitHookForTesting(nullptr);
}

void TestWatchService::eventsAreHints_data()
{
    QTest::addColumn<QString>("relative"); // under the profile's watch folder; "@out/" for its destination
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("makeFolder");
    QTest::addColumn<bool>("taken");
    QTest::newRow("recording finished") << u"a.ts"_s << QString() << false << true;
    QTest::newRow("viewing, not recording") << u"b.ts"_s << u"視聴予約"_s << false << false;
    QTest::newRow("inside the destination") << u"@out/c.ts"_s << QString() << false << false;
    QTest::newRow("a folder named like a recording") << u"d.ts"_s << QString() << true << false;
}

void TestWatchService::eventsAreHints()
{
    QFETCH(QString, relative);
    QFETCH(QString, detail);
    QFETCH(bool, makeFolder);
    QFETCH(bool, taken);
    const WatchProfile p = addProfile(u"ev"_s);
    WatchService service;
    setClock(service);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);

    QString path;
    if (relative.startsWith(u"@out/"_s))
        path = p.destinationFolder + u'/' + relative.mid(5);
    else if (relative.startsWith(u'!'))
        path = relative.mid(1);
    else
        path = p.watchFolder + u'/' + relative;
    if (makeFolder)
        QVERIFY(QDir().mkpath(path));
    else if (path.startsWith(u'/'))
        QVERIFY(writeSized(path, 40));
    QVERIFY(enqueueRecorderEvent(WatchEventKind::Finished, path, detail, true));
    service.tickForTesting();
    QCOMPARE(service.snapshotCandidates().size(), taken ? 1 : 0);
}

void TestWatchService::manualScanAndSummary()
{
    const WatchProfile p = addProfile(u"録画整理"_s);
    WatchService service;
    setClock(service);
    service.requestManualScan(u"unknown"_s, WatchScanKind::Normal);
    QCOMPARE(service.lastNotificationText(), u"有効な監視プロファイルを選択してください。"_s);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);
    QVERIFY(service.scanStatusSummaryText().startsWith(u"最終スキャン："_s));
    const QList<WatchScanStatusSnapshot> snapshots = service.scanStatusSnapshots();
    QCOMPARE(snapshots.size(), 1);
    QCOMPARE(snapshots.at(0).profileName, p.name);
    QCOMPARE(snapshots.at(0).nextScanMs, std::max(snapshots.at(0).lastScanMs + 30000, m_now));
}

void TestWatchService::cancelDropsTheRunningScan()
{
    const WatchProfile p = addProfile(u"cancel"_s);
    for (int i = 0; i < 300; ++i)
        QVERIFY(writeSized(p.watchFolder + u"/f%1.ts"_s.arg(i), 1));
    WatchService service;
    setClock(service);
    service.cancelCurrentScan(); // nothing runs: no message
    QCOMPARE(service.lastNotificationText(), QString());
    service.start();
    QVERIFY(service.waitForStateLoaded(60000));
    service.cancelCurrentScan();
    QCOMPARE(service.lastNotificationText(), u"スキャンのキャンセルを要求しました"_s);
    // The cancelled Startup scan is asked again, so the baseline still ends.
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);
    QCOMPARE(service.snapshotCandidates().size(), 0); // all went into the baseline
}

void TestWatchService::includeExistingHoldIsPerProfile()
{
    const WatchProfile a = addProfile(u"a"_s);
    const WatchProfile b = addProfile(u"b"_s);
    QVERIFY(writeSized(a.watchFolder + u"/x.ts"_s, 10));
    QVERIFY(writeSized(b.watchFolder + u"/y.ts"_s, 10));
    WatchService service;
    setClock(service);
    QSignalSpy opened(&service, &WatchService::statusWindowRequested);
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);
    service.requestManualScan(a.id, WatchScanKind::IncludeExisting);
    QTRY_VERIFY_WITH_TIMEOUT(service.existingScanAwaitingConfirm(), 20000);
    waitIdle(service);
    service.requestManualScan(b.id, WatchScanKind::IncludeExisting);
    QTRY_COMPARE_WITH_TIMEOUT(service.heldProfileIds().size(), 2, 20000);
    waitIdle(service);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(service.scanStatusSummaryText(), u"既存ファイル候補の確認待ち"_s);

    // Ready, but held: no automatic run.
    for (int i = 0; i < 10; ++i) {
        m_now += 11000;
        service.evaluateStabilityForTesting();
    }
    QCOMPARE(stateOf(service, a.watchFolder + u"/x.ts"_s), WatchCandidateState::Ready);
    service.tickForTesting();
    QVERIFY(!service.isExecuting());

    // Previewing releases the previewed profile only.
    service.previewReadyCandidates();
    QCOMPARE(service.heldProfileIds(), QSet<QString>{b.id});
    waitIdle(service);
    QCOMPARE(stateOf(service, b.watchFolder + u"/y.ts"_s), WatchCandidateState::Ready);
    service.confirmDeferredManualExecute();
    QVERIFY(!service.existingScanAwaitingConfirm());
    waitIdle(service);
    QCOMPARE(stateOf(service, b.watchFolder + u"/y.ts"_s), WatchCandidateState::Failed);
}

void TestWatchService::reloadEndsTheBaselineOfDeletedProfiles()
{
    const WatchProfile a = addProfile(u"stay"_s);
    const WatchProfile b = addProfile(u"leave"_s);
    WatchService service;
    setClock(service);
    service.start();
    QVERIFY(service.waitForStateLoaded(60000));
    // Remove one profile before its Startup scan is applied.
    m_profiles = {a};
    QVERIFY(WatchProfileStore::instance()->setProfiles(m_profiles));
    service.reloadProfiles();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 20000);
    waitIdle(service);
    Q_UNUSED(b);
}

PELMORA_TEST_MAIN(TestWatchService)
#include "tst_watchservice.moc"
