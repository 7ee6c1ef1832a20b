#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchStateLoader.h"
#include "watch/WatchStateStore.h"
#include "watch/WatchVanishedEntries.h"

#include <QDateTime>

#include <QScopeGuard>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The watch state read at start drops every entry whose file is gone, so
// recordings deleted before they were taken do not stay for ever; entries
// on a drive that is not there now are kept, to hold when it comes back. A
// settled entry (a baseline entry, a filed or previewed file) goes only
// when its file is gone for good: missing for the retention, from the file
// system it was last seen on.
class TestWatchVanished : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void stateReadAtStartDropsGoneFiles_data();
    void stateReadAtStartDropsGoneFiles();
    void settledEntryGoesOnlyWhenGoneForGood_data();
    void settledEntryGoesOnlyWhenGoneForGood();
    void renumberedFileSystemCarriesItsEntries_data();
    void renumberedFileSystemCarriesItsEntries();
    void busyFolderIsReadOnce();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

namespace {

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

} // namespace

void TestWatchVanished::init()
{
    PelmoraTest::useFreshDataRoot(u"watchvanished"_s);
    WatchStateStore::setFilePathOverrideForTests(QString());
    m_dir = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/vanished-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    m_root = watchCanonicalPath(m_dir->path());
}

void TestWatchVanished::stateReadAtStartDropsGoneFiles_data()
{
    // Watch folders: "rec" (there) and "unmounted/rec" (a drive that is not
    // mounted now). Each row saves an ignored candidate (a recording whose
    // file went before it was filed) and a baseline entry beside each other,
    // in the same situation. The baseline entry, settled and of a state
    // that noted no file system, is kept in every row.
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
    QVERIFY(result->store.hasBaseline(baselinePath));
    // Found missing: from when is kept for the retention.
    QCOMPARE(result->store.missingSince(baselinePath) != 0, !kept);
    QVERIFY(result->store.find(control));
    QCOMPARE(result->vanishedDropped, kept ? 0 : 1);

    // Without watch folders the read takes the file as it is.
    WatchStateLoader plain;
    QVERIFY(plain.start(nullptr, WatchCandidateStore(), {}));
    QVERIFY(plain.waitForResult(60000));
    result = plain.take();
    QVERIFY(result);
    QCOMPARE(result->store.count(), 2);
    QCOMPARE(result->store.baselineCount(), 1);
}

void TestWatchVanished::settledEntryGoesOnlyWhenGoneForGood_data()
{
    // A baseline entry and a previewed candidate of files in "rec/sub",
    // missing at the start that reads them.
    QTest::addColumn<QString>("seenOn");   // "here" (the folder's file system), "other", "" (not noted)
    QTest::addColumn<qint64>("missingFor"); // how long before the start it was found missing; -1: not yet
    QTest::addColumn<bool>("subfolderThere");
    QTest::addColumn<bool>("kept");
    constexpr qint64 week = WatchVanishedEntries::SettledRetentionMs;
    QTest::newRow("found missing now") << u"here"_s << qint64(-1) << true << true;
    QTest::newRow("missing for less than the retention") << u"here"_s << week - 60000 << true << true;
    QTest::newRow("missing for the retention: gone for good") << u"here"_s << week << false << false;
    QTest::newRow("missing for the retention, its folder there") << u"here"_s << week << true << false;
    QTest::newRow("missing for the retention, seen on another file system") << u"other"_s << week << true
                                                                            << true;
    QTest::newRow("missing for the retention, file system not noted") << QString() << week << true << true;
}

void TestWatchVanished::settledEntryGoesOnlyWhenGoneForGood()
{
    QFETCH(QString, seenOn);
    QFETCH(qint64, missingFor);
    QFETCH(bool, subfolderThere);
    QFETCH(bool, kept);
    const QString folder = m_root + u"/rec/sub"_s;
    QVERIFY(QDir().mkpath(subfolderThere ? folder : m_root + u"/rec"_s));
    struct stat st;
    QCOMPARE(::stat(NativePath::encode(m_root).constData(), &st), 0);
    const quint64 device = seenOn == u"here"_s ? quint64(st.st_dev) : seenOn.isEmpty() ? 0 : quint64(st.st_dev) + 1;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString baselinePath = folder + u"/old.ts"_s;
    const QString previewedPath = folder + u"/previewed.ts"_s;
    WatchCandidateStore saved;
    saved.markBaseline(baselinePath, QString(), 10, 20, device);
    WatchCandidate c;
    c.path = previewedPath;
    c.profileId = u"p1"_s;
    c.state = WatchCandidateState::PreviewCompleted;
    c.size = 10;
    c.mtimeMs = 20;
    saved.upsert(c);
    WatchScanFile listed{previewedPath, 10, 20, device};
    saved.applyScannedFiles(u"p1"_s, {listed}, WatchScanKind::Normal, false, false, WatchExecutionMode::Preview);
    for (const QString &path : {baselinePath, previewedPath}) {
        QCOMPARE(saved.seenOn(path), device);
        if (missingFor >= 0)
            saved.setMissingSince(path, now - missingFor);
    }
    QVERIFY(WatchStateStore::save(saved));

    WatchStateLoader loader;
    QVERIFY(loader.start(nullptr, WatchCandidateStore(), {}, QStringList{m_root + u"/rec"_s}, now));
    QVERIFY(loader.waitForResult(60000));
    const std::optional<WatchStateLoader::Result> result = loader.take();
    QVERIFY(result && result->ok);
    QCOMPARE(result->store.hasBaseline(baselinePath), kept);
    QCOMPARE(result->store.find(previewedPath) != nullptr, kept);
    QCOMPARE(result->vanishedDropped, kept ? 0 : 2);
    if (kept) {
        // From when it is missing is kept: first found missing at this start.
        const qint64 since = missingFor >= 0 ? now - missingFor : now;
        QCOMPARE(result->store.missingSince(baselinePath), since);
        QCOMPARE(result->store.missingSince(previewedPath), since);
        QCOMPARE(result->store.seenOn(baselinePath), device);
    }
}

// A share or volume mounted again under a new device number: a file seen
// again unchanged at its path carries the entries of the files not listed
// with it, so one deleted meanwhile is judged on the file system it lies on
// now (and leaves after the retention) instead of counting as out of reach
// for good.
void TestWatchVanished::renumberedFileSystemCarriesItsEntries_data()
{
    QTest::addColumn<qint64>("listedSize");
    QTest::addColumn<quint64>("listedDevice");
    QTest::addColumn<quint64>("deletedSeenOn");
    QTest::newRow("the same file on a new number") << qint64(10) << quint64(72) << quint64(72);
    QTest::newRow("another file at its path proves nothing") << qint64(11) << quint64(72) << quint64(71);
    QTest::newRow("the same number") << qint64(10) << quint64(71) << quint64(71);
}

void TestWatchVanished::renumberedFileSystemCarriesItsEntries()
{
    QFETCH(qint64, listedSize);
    QFETCH(quint64, listedDevice);
    QFETCH(quint64, deletedSeenOn);
    const QString kept = m_root + u"/rec/kept.ts"_s;
    const QString deleted = m_root + u"/rec/\u756a\u7d44.ts"_s;
    const QString elsewhere = m_root + u"/other/old.ts"_s;
    WatchCandidateStore store;
    store.markBaseline(kept, QString(), 10, 20, 71);
    store.markBaseline(deleted, QString(), 10, 20, 71);
    store.markBaseline(elsewhere, QString(), 10, 20, 70);
    store.applyScannedFiles(u"p1"_s, {WatchScanFile{kept, listedSize, 20, listedDevice}}, WatchScanKind::Normal,
                            false, false, WatchExecutionMode::Preview);
    QCOMPARE(store.seenOn(deleted), deletedSeenOn);
    QCOMPARE(store.seenOn(elsewhere), quint64(70));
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
    // Settled entries gone for good (missing for the retention, from the
    // file system they were seen on) go as ignored candidates do.
    struct stat st;
    QCOMPARE(::stat(folder.constData(), &st), 0);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    int i = 0;
    for (const QString &path : there + gone) {
        WatchCandidate c;
        c.path = path;
        c.state = ++i % 2 ? WatchCandidateState::PreviewCompleted : WatchCandidateState::Ignored;
        saved.upsert(c);
        if (c.state == WatchCandidateState::PreviewCompleted) {
            saved.markBaseline(path, QString(), 10, 20, quint64(st.st_dev));
            if (gone.contains(path))
                saved.setMissingSince(path, now - WatchVanishedEntries::SettledRetentionMs);
        }
    }
    QVERIFY(WatchStateStore::save(saved));

    WatchStateLoader loader;
    QVERIFY(loader.start(nullptr, WatchCandidateStore(), {}, QStringList{m_root + u"/rec"_s}, now));
    QVERIFY(loader.waitForResult(60000));
    const std::optional<WatchStateLoader::Result> result = loader.take();
    QVERIFY(result && result->ok);
    QCOMPARE(result->vanishedDropped, int(gone.size()));
    for (const QString &path : std::as_const(there))
        QVERIFY(result->store.find(path));
    for (const QString &path : std::as_const(gone))
        QVERIFY(!result->store.find(path) && !result->store.hasBaseline(path));
}

PELMORA_TEST_MAIN(TestWatchVanished)
#include "tst_watchvanished.moc"
