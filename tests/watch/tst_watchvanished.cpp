#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchStateLoader.h"
#include "watch/WatchStateStore.h"

#include <QScopeGuard>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The watch state read at start drops every entry whose file is gone, so
// recordings deleted before they were taken do not stay for ever; entries
// on a drive that is not there now are kept, to hold when it comes back.
class TestWatchVanished : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void stateReadAtStartDropsGoneFiles_data();
    void stateReadAtStartDropsGoneFiles();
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

PELMORA_TEST_MAIN(TestWatchVanished)
#include "tst_watchvanished.moc"
