#include "TestSupport.h"

#include "platform/NativePath.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchProfile.h"
#include "watch/WatchScanWorker.h"

#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The scan worker over real folders: filters, progress steps, subfolders,
// the destination inside the watch folder, names that are not UTF-8, links,
// cancels before and during a walk, a missing folder, the preview's refusal,
// and the worker on its own thread answering by queued signals.
class TestWatchScanWorker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void filters_data();
    void filters();
    void progressEvery64_data();
    void progressEvery64();
    void nameNotUtf8IsReportedByteExact();
    void linksAreNeverFollowed();
    void missingFolder();
    void cancelBeforeScanIsForgotten();
    void cancelDuringWalk();
    void collectFilesMatchesScan();
    void previewWithoutRuleSetsTouchesNothing();
    void runsOnItsOwnThread();

private:
    QString m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

bool makeScanFile(const QString &path, int size = 10)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return PelmoraTest::writeFile(path, QByteArray(size, 'x'));
}

WatchProfile profileFor(const QString &folder)
{
    WatchProfile p;
    p.id = u"prof-1"_s;
    p.watchFolder = folder;
    p.destinationFolder = folder + u"/sorted"_s;
    return p;
}

QStringList names(const QString &root, const QList<WatchScanFile> &files)
{
    QStringList out;
    for (const WatchScanFile &f : files)
        out.append(f.path.mid(root.size() + 1));
    out.sort();
    return out;
}

} // namespace

void TestWatchScanWorker::init()
{
    m_dir = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/scan-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    m_root = watchCanonicalPath(m_dir->path());
}

void TestWatchScanWorker::filters_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QStringList>("expected");

    const QStringList defaults = WatchProfile().extensions;
    const QStringList mixed{u"a.ts"_s, u"b.TS"_s, u"c.mp4"_s, u"d.txt"_s, u"noext"_s, u"e.tmp"_s, u"f.ts.tmp"_s,
                            u".hidden.ts"_s, u"sub/g.ts"_s, u"sub/deeper/h.m2ts"_s, u"sorted/x.ts"_s,
                            u"sorted/deep/y.ts"_s, u"Thumbs.db"_s};
    QTest::newRow("top level only") << mixed << defaults << false
                                    << QStringList{u"a.ts"_s, u"b.TS"_s, u"c.mp4"_s};
    QTest::newRow("any depth, destination left out")
        << mixed << defaults << true
        << QStringList{u"a.ts"_s, u"b.TS"_s, u"c.mp4"_s, u"sub/deeper/h.m2ts"_s, u"sub/g.ts"_s};
    QTest::newRow("dotted extension entry") << mixed << QStringList{u".ts"_s} << false
                                            << QStringList{u"a.ts"_s, u"b.TS"_s};
    QTest::newRow("no extensions accept nothing") << mixed << QStringList() << true << QStringList();
    QTest::newRow("names without suffix never") << QStringList{u"ts"_s, u"noext"_s} << QStringList{u"ts"_s}
                                                << false << QStringList();
}

void TestWatchScanWorker::filters()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, extensions);
    QFETCH(bool, subfolders);
    QFETCH(QStringList, expected);
    for (const QString &f : files)
        QVERIFY(makeScanFile(m_root + u'/' + f));
    WatchProfile p = profileFor(m_root);
    p.extensions = extensions;
    p.includeSubfolders = subfolders;

    WatchScanWorker worker;
    QSignalSpy finished(&worker, &WatchScanWorker::scanFinished);
    worker.scan(7, p, WatchScanKind::IncludeExisting);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<quint64>(), quint64(7));
    QCOMPARE(finished.at(0).at(1).toString(), u"prof-1"_s);
    QCOMPARE(finished.at(0).at(2).value<WatchScanKind>(), WatchScanKind::IncludeExisting);
    const auto found = finished.at(0).at(3).value<QList<WatchScanFile>>();
    QCOMPARE(names(m_root, found), expected);
    QCOMPARE(finished.at(0).at(4).toBool(), false);
    for (const WatchScanFile &f : found) {
        QCOMPARE(f.path, watchCanonicalPath(f.path));
        QCOMPARE(f.size, 10);
        QCOMPARE(f.mtimeMs, QFileInfo(f.path).lastModified().toMSecsSinceEpoch());
    }
}

void TestWatchScanWorker::progressEvery64_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("progress");
    QTest::newRow("63: none") << 63 << QList<int>{};
    QTest::newRow("64: one") << 64 << QList<int>{64};
    QTest::newRow("130: two") << 130 << QList<int>{64, 128};
}

void TestWatchScanWorker::progressEvery64()
{
    QFETCH(int, count);
    QFETCH(QList<int>, progress);
    for (int i = 0; i < count; ++i) {
        QVERIFY(makeScanFile(m_root + u"/r%1.ts"_s.arg(i)));
        QVERIFY(makeScanFile(m_root + u"/r%1.txt"_s.arg(i))); // rejected entries do not count
    }
    WatchScanWorker worker;
    QSignalSpy steps(&worker, &WatchScanWorker::scanProgress);
    QSignalSpy finished(&worker, &WatchScanWorker::scanFinished);
    worker.scan(3, profileFor(m_root), WatchScanKind::Normal);
    QList<int> seen;
    for (const QList<QVariant> &s : std::as_const(steps)) {
        QCOMPARE(s.at(0).value<quint64>(), quint64(3));
        seen.append(s.at(2).toInt());
    }
    QCOMPARE(seen, progress);
    QCOMPARE(finished.at(0).at(3).value<QList<WatchScanFile>>().size(), count);
}

void TestWatchScanWorker::nameNotUtf8IsReportedByteExact()
{
    const QByteArray rawName("\x83\x65\x83\x58\x83\x67.ts"); // Shift_JIS "テスト"
    const QByteArray rawPath = NativePath::encode(m_root) + '/' + rawName;
    const int fd = ::open(rawPath.constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "abc", 3), 3);
    ::close(fd);
    const QList<WatchScanFile> files = WatchScanWorker::collectFiles(profileFor(m_root), nullptr, nullptr);
    QCOMPARE(files.size(), 1);
    QCOMPARE(NativePath::encode(files.at(0).path), rawPath);
    QCOMPARE(files.at(0).size, 3);
}

void TestWatchScanWorker::linksAreNeverFollowed()
{
    QTemporaryDir outside(PelmoraTest::sandboxRoot() + u"/outside-XXXXXX"_s);
    QVERIFY(makeScanFile(outside.path() + u"/far.ts"_s));
    QVERIFY(QFile::link(outside.path(), m_root + u"/linked-folder"_s));
    QVERIFY(QFile::link(outside.path() + u"/far.ts"_s, m_root + u"/linked.ts"_s));
    QVERIFY(makeScanFile(m_root + u"/real.ts"_s));
    WatchProfile p = profileFor(m_root);
    p.includeSubfolders = true;
    QCOMPARE(names(m_root, WatchScanWorker::collectFiles(p, nullptr, nullptr)), QStringList{u"real.ts"_s});

    // A watch folder given through a link is walked under its real path.
    const QString viaLink = m_root + u"/linked-folder"_s;
    const QList<WatchScanFile> far = WatchScanWorker::collectFiles(profileFor(viaLink), nullptr, nullptr);
    QCOMPARE(far.size(), 1);
    QCOMPARE(far.at(0).path, watchCanonicalPath(outside.path() + u"/far.ts"_s));
}

void TestWatchScanWorker::missingFolder()
{
    WatchScanWorker worker;
    QSignalSpy finished(&worker, &WatchScanWorker::scanFinished);
    worker.scan(1, profileFor(m_root + u"/gone"_s), WatchScanKind::Startup);
    QCOMPARE(finished.size(), 1);
    QVERIFY(finished.at(0).at(3).value<QList<WatchScanFile>>().isEmpty());
    QCOMPARE(finished.at(0).at(4).toBool(), false);
    int found = 5;
    QVERIFY(WatchScanWorker::collectFiles(profileFor(m_root + u"/gone"_s), nullptr, &found).isEmpty());
    QCOMPARE(found, 0);
    // A plain file where the folder should be is no folder either.
    QVERIFY(makeScanFile(m_root + u"/file"_s));
    QVERIFY(WatchScanWorker::collectFiles(profileFor(m_root + u"/file"_s), nullptr, nullptr).isEmpty());
}

void TestWatchScanWorker::cancelBeforeScanIsForgotten()
{
    QVERIFY(makeScanFile(m_root + u"/a.ts"_s));
    WatchScanWorker worker;
    QSignalSpy finished(&worker, &WatchScanWorker::scanFinished);
    worker.requestCancel();
    worker.scan(1, profileFor(m_root), WatchScanKind::Normal);
    QCOMPARE(finished.at(0).at(3).value<QList<WatchScanFile>>().size(), 1);
    QCOMPARE(finished.at(0).at(4).toBool(), false);
}

void TestWatchScanWorker::cancelDuringWalk()
{
    for (int i = 0; i < 200; ++i)
        QVERIFY(makeScanFile(m_root + u"/c%1.ts"_s.arg(i)));
    WatchScanWorker worker;
    // Cancel from the first progress signal (64 accepted): the walk stops
    // before its next entry and reports what it had.
    connect(&worker, &WatchScanWorker::scanProgress, &worker, &WatchScanWorker::requestCancel,
            Qt::DirectConnection);
    QSignalSpy finished(&worker, &WatchScanWorker::scanFinished);
    worker.scan(9, profileFor(m_root), WatchScanKind::Normal);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(3).value<QList<WatchScanFile>>().size(), 64);
    QCOMPARE(finished.at(0).at(4).toBool(), true);

    QAtomicInt flag(1);
    int found = -1;
    QVERIFY(WatchScanWorker::collectFiles(profileFor(m_root), &flag, &found).isEmpty());
    QCOMPARE(found, 0);
}

void TestWatchScanWorker::collectFilesMatchesScan()
{
    for (int i = 0; i < 20; ++i)
        QVERIFY(makeScanFile(m_root + u"/d%1/e%2.mkv"_s.arg(i % 4).arg(i)));
    WatchProfile p = profileFor(m_root);
    p.includeSubfolders = true;
    int found = 0;
    const QList<WatchScanFile> collected = WatchScanWorker::collectFiles(p, nullptr, &found);
    QCOMPARE(found, 20);
    WatchScanWorker worker;
    QSignalSpy finished(&worker, &WatchScanWorker::scanFinished);
    worker.scan(2, p, WatchScanKind::Normal);
    QCOMPARE(finished.at(0).at(3).value<QList<WatchScanFile>>(), collected);
}

void TestWatchScanWorker::previewWithoutRuleSetsTouchesNothing()
{
    QVERIFY(makeScanFile(m_root + u"/a.ts"_s));
    QVERIFY(makeScanFile(m_root + u"/b.ts"_s));
    WatchProfile p = profileFor(m_root);
    p.ruleSetIds = {u"deleted-set"_s};
    const QList<QString> paths{m_root + u"/b.ts"_s, m_root + u"/a.ts"_s};
    WatchScanWorker worker;
    QSignalSpy finished(&worker, &WatchScanWorker::previewFinished);
    worker.preview(11, p, paths);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<quint64>(), quint64(11));
    QCOMPARE(finished.at(0).at(1).toString(), u"prof-1"_s);
    QCOMPARE(finished.at(0).at(2).toBool(), false);
    QCOMPARE(finished.at(0).at(3).toInt(), 0);
    QVERIFY(!finished.at(0).at(4).toString().isEmpty());
    QCOMPARE(finished.at(0).at(5).value<QList<QString>>(), paths);
    QVERIFY(QFileInfo::exists(m_root + u"/a.ts"_s));
    QVERIFY(QFileInfo::exists(m_root + u"/b.ts"_s));
}

void TestWatchScanWorker::runsOnItsOwnThread()
{
    for (int i = 0; i < 70; ++i)
        QVERIFY(makeScanFile(m_root + u"/t%1.ts"_s.arg(i)));
    QThread thread;
    auto *worker = new WatchScanWorker;
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();

    QSet<QThread *> threads;
    connect(worker, &WatchScanWorker::scanFinished, this,
            [&threads]() { threads.insert(QThread::currentThread()); });
    QSignalSpy finished(worker, &WatchScanWorker::scanFinished);
    QSignalSpy progress(worker, &WatchScanWorker::scanProgress);
    QVERIFY(QMetaObject::invokeMethod(worker, "scan", Qt::QueuedConnection, Q_ARG(quint64, 42),
                                      Q_ARG(WatchProfile, profileFor(m_root)),
                                      Q_ARG(WatchScanKind, WatchScanKind::Startup)));
    // The spies are filled on the worker's thread: they are read only once
    // that thread has ended, and it ends even when a check fails.
    const auto joinWorker = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });
    QTRY_VERIFY(!threads.isEmpty());
    thread.quit();
    QVERIFY(thread.wait(PELMORA_TEST_WAIT_MS));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<quint64>(), quint64(42));
    QCOMPARE(finished.at(0).at(3).value<QList<WatchScanFile>>().size(), 70);
    QCOMPARE(threads, QSet<QThread *>{QThread::currentThread()}); // delivered on ours
}

PELMORA_TEST_MAIN(TestWatchScanWorker)
#include "tst_watchscanworker.moc"
