#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchEvent.h"
#include "watch/WatchInbox.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"
#include "watch/WatchStateLoader.h"
#include "watch/WatchStateStore.h"

#include <QDateTime>
#include <QScopeGuard>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Recordings deleted before they were taken do not stay in the watch state
// for ever: the state read at start drops every entry whose file is gone
// (but not those on a drive that is not there), a running watch forgets
// them once the retention has passed, and scans that change nothing leave
// the state file alone.
class TestWatchVanished : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stateReadAtStartDropsGoneFiles_data();
    void stateReadAtStartDropsGoneFiles();
    void busyFolderIsReadOnce();
    void deletedRecordingsAreForgotten_data();
    void deletedRecordingsAreForgotten();
    void idleRescansWriteNothing();

private:
    WatchProfile addProfile();
    void waitIdle(WatchService &service);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    qint64 m_now = 0;
};

namespace {

std::atomic<int> g_vanishedStateCommits{0};

void countVanishedStateCommits(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == JsonFileIO::CommitStage::AfterCommit && path.endsWith(u"watch_state.json"_s))
        ++g_vanishedStateCommits;
}

// By the name's bytes: a name that is not UTF-8 is written as it is.
bool vanishedWrite(const QString &path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray bytes(size, 'v');
    const bool ok = ::write(fd, bytes.constData(), size_t(size)) == ssize_t(size);
    return ::close(fd) == 0 && ok;
}

WatchCandidateState vanishedStateOf(const WatchService &service, const QString &path)
{
    const QString key = watchCanonicalPath(path);
    for (const WatchCandidate &c : service.snapshotCandidates()) {
        if (c.path == key)
            return c.state;
    }
    return WatchCandidateState(-1);
}

// The candidates the state file holds, by path.
QStringList vanishedPathsInFile()
{
    WatchCandidateStore back;
    if (!WatchStateStore::load(&back, nullptr))
        return {u"(unreadable)"_s};
    QStringList paths;
    for (const WatchCandidate &c : back.all())
        paths << c.path;
    return paths;
}

struct VanishedFileId
{
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const VanishedFileId &other) const = default;
};

VanishedFileId vanishedFileId(const QString &path)
{
    struct stat st;
    if (::stat(NativePath::encode(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

void TestWatchVanished::init()
{
    PelmoraTest::useFreshDataRoot(u"watchvanished"_s);
    JsonFileIO::setCommitHookForTesting(nullptr);
    WatchStateStore::setFilePathOverrideForTests(QString());
    m_dir = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/vanished-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    m_root = watchCanonicalPath(m_dir->path());
    m_now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(WatchProfileStore::instance()->setPaused(false));
    QVERIFY(WatchProfileStore::instance()->setProfiles({WatchProfileStore::makeDefaultProfile()}));
}

void TestWatchVanished::cleanup()
{
    JsonFileIO::setCommitHookForTesting(nullptr);
}

WatchProfile TestWatchVanished::addProfile()
{
    WatchProfile p = WatchProfileStore::makeDefaultProfile();
    p.name = u"rec"_s;
    p.enabled = true;
    p.watchFolder = m_root + u"/rec"_s;
    p.destinationFolder = m_root + u"/out"_s;
    QDir().mkpath(p.watchFolder);
    QDir().mkpath(p.destinationFolder);
    p.ruleSetIds = {u"no-such-set"_s};
    p.executionMode = WatchExecutionMode::Preview;
    p.stableIdleSeconds = 60;
    p.stableSampleIntervalSeconds = 10;
    p.stableSampleCount = 2;
    p.rescanIntervalSeconds = 30;
    WatchProfileStore::instance()->setProfiles({p});
    return p;
}

void TestWatchVanished::waitIdle(WatchService &service)
{
    QTRY_VERIFY_WITH_TIMEOUT(!service.scanRunning() && !service.isExecuting(), 60000);
}

void TestWatchVanished::stateReadAtStartDropsGoneFiles_data()
{
    // Watch folders: "rec" (there) and "unmounted/rec" (a drive that is not
    // mounted now). Each row saves a candidate and a baseline entry beside
    // each other, in the same situation.
    QTest::addColumn<QByteArray>("folder"); // relative to the test folder
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("put");       // "file", "folder" (the folder only), "link" (dangling), "" (nothing)
    QTest::addColumn<bool>("kept");
    QTest::newRow("file there") << QByteArray("rec") << QByteArray("here.ts") << u"file"_s << true;
    QTest::newRow("file gone") << QByteArray("rec") << QByteArray("gone.ts") << u"folder"_s << false;
    QTest::newRow("subfolder gone") << QByteArray("rec/series") << QByteArray("gone.ts") << QString() << false;
    QTest::newRow("watch folder not there") << QByteArray("unmounted/rec") << QByteArray("gone.ts") << QString() << true;
    QTest::newRow("outside the watch, its folder there") << QByteArray("elsewhere") << QByteArray("gone.ts")
                                                          << u"folder"_s << false;
    QTest::newRow("outside the watch, its folder not there") << QByteArray("nowhere") << QByteArray("gone.ts")
                                                              << QString() << true;
    QTest::newRow("a link in its place") << QByteArray("rec") << QByteArray("link.ts") << u"link"_s << true;
    QTest::newRow("not UTF-8, there") << QByteArray("rec") << QByteArray("\x83\x65\x83\x58.ts") << u"file"_s << true;
    QTest::newRow("not UTF-8, gone") << QByteArray("rec") << QByteArray("\xff\xfe.ts") << u"folder"_s << false;
}

void TestWatchVanished::stateReadAtStartDropsGoneFiles()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QString, put);
    QFETCH(bool, kept);
    const QByteArray base = NativePath::encode(m_root) + '/' + folder + '/';
    const QString candidatePath = NativePath::decode(base + name);
    const QString baselinePath = NativePath::decode(base + "b-" + name);
    QVERIFY(QDir().mkpath(m_root + u"/rec"_s));
    // The temporary folder's removal goes through Qt, which cannot name
    // files whose names are not UTF-8: those go by their bytes.
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &path : {candidatePath, baselinePath})
            ::unlink(NativePath::encode(path).constData());
    });
    for (const QString &path : {candidatePath, baselinePath}) {
        if (put == u"file"_s) {
            QVERIFY(vanishedWrite(path, 10));
        } else if (put == u"folder"_s) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        } else if (put == u"link"_s) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QCOMPARE(::symlink("no-such-target.ts", NativePath::encode(path).constData()), 0);
        }
    }
    WatchCandidateStore saved;
    WatchCandidate c;
    c.path = candidatePath;
    c.profileId = u"p1"_s;
    c.state = WatchCandidateState::Ignored;
    c.size = 10;
    c.lastError = u"ファイルがありません"_s;
    saved.upsert(c);
    saved.markBaseline(baselinePath, QString(), 10, 20);
    // A file that is there keeps its entries in every row.
    const QString control = m_root + u"/rec/control.ts"_s;
    QVERIFY(vanishedWrite(control, 10));
    c.path = control;
    c.state = WatchCandidateState::Failed;
    saved.upsert(c);
    QVERIFY(WatchStateStore::save(saved));

    WatchStateLoader loader;
    QVERIFY(loader.start(nullptr, WatchCandidateStore(), {},
                         QStringList{m_root + u"/rec"_s, m_root + u"/unmounted/rec"_s}));
    QVERIFY(loader.waitForResult(60000));
    std::optional<WatchStateLoader::Result> result = loader.take();
    QVERIFY(result);
    QVERIFY(result->ok);
    QCOMPARE(result->store.find(candidatePath) != nullptr, kept);
    QCOMPARE(result->store.hasBaseline(baselinePath), kept);
    QVERIFY(result->store.find(control));
    QCOMPARE(result->vanishedDropped, kept ? 0 : 2);

    // Without watch folders the read takes the file as it is.
    WatchStateLoader plain;
    QVERIFY(plain.start(nullptr, WatchCandidateStore(), {}));
    QVERIFY(plain.waitForResult(60000));
    result = plain.take();
    QVERIFY(result);
    QCOMPARE(result->store.count(), 2);
    QCOMPARE(result->store.baselineCount(), 1);
}

// A folder holding many entries is read instead of looking up each file:
// the answers are the same, names that are not UTF-8 included.
void TestWatchVanished::busyFolderIsReadOnce()
{
    const QByteArray folder = NativePath::encode(m_root) + "/rec/";
    QStringList there;
    QStringList gone;
    for (int i = 0; i < 40; ++i) {
        const QByteArray name = (i % 10 == 0 ? QByteArray("\x83\x65\xff ") : QByteArray("ep "))
                                + QByteArray::number(i) + ".ts";
        (i % 2 ? gone : there) << NativePath::decode(folder + name);
    }
    const auto cleanUp = qScopeGuard([&] {
        for (const QString &path : std::as_const(there))
            ::unlink(NativePath::encode(path).constData());
    });
    WatchCandidateStore saved;
    for (const QString &path : std::as_const(there))
        QVERIFY(vanishedWrite(path, 10));
    for (const QString &path : there + gone) {
        WatchCandidate c;
        c.path = path;
        c.state = WatchCandidateState::PreviewCompleted;
        saved.upsert(c);
        saved.markBaseline(path, QString(), 10, 20);
    }
    QVERIFY(WatchStateStore::save(saved));

    WatchStateLoader loader;
    QVERIFY(loader.start(nullptr, WatchCandidateStore(), {}, QStringList{m_root + u"/rec"_s}));
    QVERIFY(loader.waitForResult(60000));
    const std::optional<WatchStateLoader::Result> result = loader.take();
    QVERIFY(result && result->ok);
    QCOMPARE(result->vanishedDropped, int(gone.size()));
    for (const QString &path : std::as_const(there))
        QVERIFY(result->store.find(path) && result->store.hasBaseline(path));
    for (const QString &path : std::as_const(gone))
        QVERIFY(!result->store.find(path) && !result->store.hasBaseline(path));
}

void TestWatchVanished::deletedRecordingsAreForgotten_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("after the retention") << false;
    QTest::newRow("after a restart") << true;
}

void TestWatchVanished::deletedRecordingsAreForgotten()
{
    QFETCH(bool, restart);
    const WatchProfile p = addProfile();
    auto service = std::make_unique<WatchService>();
    service->setClockForTesting([this] { return m_now; });
    service->start();
    QTRY_VERIFY_WITH_TIMEOUT(!service->firstRunPending(), 60000);
    waitIdle(*service);

    QStringList aborted;
    for (int i = 0; i < 5; ++i)
        aborted << p.watchFolder + u"/aborted %1.ts"_s.arg(i);
    const QString kept = p.watchFolder + u"/kept.ts"_s;
    for (const QString &path : aborted + QStringList{kept})
        QVERIFY(vanishedWrite(path, 100));
    service->requestManualScan(p.id, WatchScanKind::Normal);
    QTRY_COMPARE_WITH_TIMEOUT(service->snapshotCandidates().size(), 6, 60000);
    waitIdle(*service);
    // Deleted before they were taken: shown as ignored.
    for (const QString &path : std::as_const(aborted))
        QVERIFY(QFile::remove(path));
    m_now += 11000;
    service->evaluateStabilityForTesting();
    for (const QString &path : std::as_const(aborted))
        QCOMPARE(vanishedStateOf(*service, path), WatchCandidateState::Ignored);

    if (restart) {
        service.reset(); // the end saves them as they are
        QCOMPARE(vanishedPathsInFile().size(), 6);
        service = std::make_unique<WatchService>();
        service->setClockForTesting([this] { return m_now; });
        service->start();
        QVERIFY(service->waitForStateLoaded(60000));
    } else {
        // Still shown a while after they went.
        m_now += WatchService::VanishedRetentionMs / 2;
        service->requestManualScan(p.id, WatchScanKind::Normal);
        waitIdle(*service);
        for (const QString &path : std::as_const(aborted))
            QCOMPARE(vanishedStateOf(*service, path), WatchCandidateState::Ignored);
        m_now += WatchService::VanishedRetentionMs / 2;
        service->requestManualScan(p.id, WatchScanKind::Normal);
        waitIdle(*service);
    }
    QCOMPARE(service->snapshotCandidates().size(), 1);
    QCOMPARE(vanishedStateOf(*service, kept), WatchCandidateState::WaitingStable);
    service->stop();
    QVERIFY(service->waitForStateSaved(60000));
    QCOMPARE(vanishedPathsInFile(), QStringList{watchCanonicalPath(kept)});
    service.reset();
}

void TestWatchVanished::idleRescansWriteNothing()
{
    const WatchProfile p = addProfile();
    QVERIFY(vanishedWrite(p.watchFolder + u"/old.ts"_s, 100)); // the first run's baseline
    WatchService service;
    service.setClockForTesting([this] { return m_now; });
    service.start();
    QTRY_VERIFY_WITH_TIMEOUT(!service.firstRunPending(), 60000);
    waitIdle(service);
    // A recording the recorder reported as failed stays ignored while its
    // file is there, and a deleted one is forgotten after the retention.
    const QString failed = p.watchFolder + u"/failed.ts"_s;
    const QString deleted = p.watchFolder + u"/deleted.ts"_s;
    QVERIFY(vanishedWrite(failed, 100));
    QVERIFY(vanishedWrite(deleted, 100));
    WatchEvent event;
    event.kind = WatchEventKind::Failed;
    event.source = WatchEventSource::Edcb;
    event.path = failed;
    event.success = false;
    event.detail = u"録画失敗"_s;
    QVERIFY(WatchInbox::enqueue(event));
    service.tickForTesting();
    QCOMPARE(vanishedStateOf(service, failed), WatchCandidateState::Ignored);
    service.requestManualScan(p.id, WatchScanKind::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(int(vanishedStateOf(service, deleted)) >= 0, 60000);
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
    QCOMPARE(vanishedPathsInFile(), QStringList{watchCanonicalPath(failed)});

    g_vanishedStateCommits = 0;
    JsonFileIO::setCommitHookForTesting(&countVanishedStateCommits);
    const VanishedFileId before = vanishedFileId(WatchStateStore::filePath());
    for (int i = 0; i < 10; ++i) {
        m_now += 31000;
        service.tickForTesting(); // the rescan is due
        QVERIFY(service.scanRunning() || service.lastScanMsForProfile(p.id) == m_now);
        waitIdle(service);
        QCOMPARE(service.lastScanMsForProfile(p.id), m_now);
        service.persistStateNow();
        QVERIFY(service.waitForStateSaved(60000));
    }
    QCOMPARE(g_vanishedStateCommits.load(), 0);
    QCOMPARE(vanishedFileId(WatchStateStore::filePath()), before);

    // A real change is written.
    const QString fresh = p.watchFolder + u"/new.ts"_s;
    QVERIFY(vanishedWrite(fresh, 100));
    service.requestManualScan(p.id, WatchScanKind::Normal);
    QTRY_VERIFY_WITH_TIMEOUT(int(vanishedStateOf(service, fresh)) >= 0, 60000);
    waitIdle(service);
    service.persistStateNow();
    QVERIFY(service.waitForStateSaved(60000));
    QCOMPARE(g_vanishedStateCommits.load(), 1);
    JsonFileIO::setCommitHookForTesting(nullptr);
}

PELMORA_TEST_MAIN(TestWatchVanished)
#include "tst_watchvanished.moc"
