#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchStateStore.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

// The paths of the watch state file: every name comes back byte for byte as
// it was saved (blanks at either end, bytes that are not UTF-8), and entries
// whose path is relative or holds a NUL are dropped with a log line instead
// of being resolved against the working folder or cut short.
class TestWatchStatePaths : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void namesSurviveExactly_data();
    void namesSurviveExactly();
    void handWrittenPaths_data();
    void handWrittenPaths();
};

namespace {

WatchCandidate statePathsCandidate(const QString &path)
{
    WatchCandidate c;
    c.path = path;
    c.profileId = u"p1"_s;
    c.state = WatchCandidateState::WaitingStable;
    c.size = 42;
    c.mtimeMs = 1765700000123LL;
    return c;
}

} // namespace

void TestWatchStatePaths::init()
{
    PelmoraTest::useFreshDataRoot(u"watchstatepaths"_s);
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void TestWatchStatePaths::cleanup()
{
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void TestWatchStatePaths::namesSurviveExactly_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the path as the file system names it
    QTest::newRow("trailing space") << QByteArray("/rec/report ");
    QTest::newRow("two trailing spaces") << QByteArray("/rec/report.ts  ");
    QTest::newRow("leading space") << QByteArray("/rec/ report.ts");
    QTest::newRow("name of one space") << QByteArray("/rec/ ");
    QTest::newRow("folder ending in a space") << QByteArray("/rec /report.ts");
    QTest::newRow("trailing tab") << QByteArray("/rec/report.ts\t");
    QTest::newRow("not UTF-8") << QByteArray("/rec/\x83\x65\x83\x58\x83\x67.ts");
    QTest::newRow("not UTF-8, trailing space") << QByteArray("/rec/\xff\xfe ");
    QTest::newRow("not UTF-8, leading space") << QByteArray("/rec/ \xe3\x81.ts");
}

void TestWatchStatePaths::namesSurviveExactly()
{
    QFETCH(QByteArray, bytes);
    const QString path = NativePath::decode(bytes);
    WatchCandidateStore store;
    store.upsert(statePathsCandidate(path));
    store.markBaseline(path, u"p1"_s, 7, 8);
    QVERIFY(WatchStateStore::save(store));

    WatchCandidateStore back;
    QVERIFY(WatchStateStore::load(&back, nullptr));
    QCOMPARE(back.count(), 1);
    QCOMPARE(back.baselineCount(), 1);
    const QList<WatchCandidate> all = back.all();
    QCOMPARE(NativePath::encode(all.constFirst().path), bytes);
    QCOMPARE(all.constFirst(), statePathsCandidate(path));
    QVERIFY(back.isBaselineUnchanged(path, 7, 8));
    // The name with its blanks cut off is not what was saved.
    const QString trimmed = path.trimmed();
    if (trimmed != path) {
        QVERIFY(!back.find(trimmed));
        QVERIFY(!back.hasBaseline(trimmed));
    }
}

void TestWatchStatePaths::handWrittenPaths_data()
{
    QTest::addColumn<QString>("jsonPath"); // the JSON text of the path, without quotes
    QTest::addColumn<QString>("kept");     // the path the store holds; empty: dropped
    QTest::addColumn<QString>("logged");   // pattern of the log line; empty: none
    QTest::newRow("relative") << u"rec/a.ts"_s << QString() << u"not absolute: \"rec/a\\.ts\""_s;
    QTest::newRow("dot relative") << u"./a.ts"_s << QString() << u"not absolute"_s;
    QTest::newRow("blank before the slash") << u" /rec/a.ts"_s << QString() << u"not absolute"_s;
    QTest::newRow("NUL inside") << u"/rec/a\\u0000b.ts"_s << QString() << u"holding NUL: \"/rec/a\\\\0b\\.ts\""_s;
    QTest::newRow("NUL at the end") << u"/rec/a.ts\\u0000"_s << QString() << u"holding NUL"_s;
    QTest::newRow("dot segment kept") << u"/rec/./a.ts"_s << u"/rec/./a.ts"_s << QString();
    QTest::newRow("doubled slash kept") << u"/rec//a.ts"_s << u"/rec//a.ts"_s << QString();
    QTest::newRow("trailing slash kept") << u"/rec/a/"_s << u"/rec/a/"_s << QString();
    QTest::newRow("trailing space kept") << u"/rec/a.ts "_s << u"/rec/a.ts "_s << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestWatchStatePaths::handWrittenPaths()
{
    QFETCH(QString, jsonPath);
    QFETCH(QString, kept);
    QFETCH(QString, logged);
    const QByteArray path = jsonPath.toUtf8();
    // A good entry on each side shows that only the bad one goes.
    const QByteArray text = "{\"schemaVersion\":1,\"firstRunCompleted\":true,\"candidates\":["
                            "{\"path\":\"" + path + "\",\"state\":\"ready\",\"size\":3},"
                            "{\"path\":\"/rec/good.ts\",\"state\":\"ready\",\"size\":4}],"
                            "\"baseline\":[{\"path\":\"" + path + "\",\"size\":5},"
                            "{\"path\":\"/rec/old.ts\",\"size\":6}]}";
    QVERIFY(PelmoraTest::writeFile(WatchStateStore::filePath(), text));
    if (!logged.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[WATCH\\] watch state: candidate entry dropped.*"_s + logged));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[WATCH\\] watch state: baseline entry dropped.*"_s + logged));
    }
    WatchCandidateStore store;
    bool firstRun = true;
    QVERIFY(WatchStateStore::load(&store, &firstRun));
    QVERIFY(!firstRun);
    QVERIFY(store.find(u"/rec/good.ts"_s));
    QVERIFY(store.isBaselineUnchanged(u"/rec/old.ts"_s, 6, 0));
    QCOMPARE(store.count(), kept.isEmpty() ? 1 : 2);
    QCOMPARE(store.baselineCount(), kept.isEmpty() ? 1 : 2);
    if (!kept.isEmpty()) {
        QVERIFY(store.find(kept));
        QCOMPARE(store.find(kept)->size, 3);
        QVERIFY(store.isBaselineUnchanged(kept, 5, 0));
    }
    // Nothing was resolved against the working folder.
    const QString resolved = QDir::currentPath() + u"/rec/a.ts"_s;
    QVERIFY(!store.find(resolved));
    QVERIFY(!store.hasBaseline(resolved));
    // The tree reader reads the file alike.
    const JsonFileIO::LoadResult tree = JsonFileIO::load(WatchStateStore::filePath());
    QVERIFY(tree.ok());
    if (!logged.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"candidate entry dropped.*"_s + logged));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"baseline entry dropped.*"_s + logged));
    }
    WatchCandidateStore viaTree;
    viaTree.loadFromJson(tree.object());
    QCOMPARE(viaTree.count(), store.count());
    QCOMPARE(viaTree.baselineCount(), store.baselineCount());
    if (!kept.isEmpty())
        QVERIFY(viaTree.find(kept));
}

PELMORA_TEST_MAIN(TestWatchStatePaths)
#include "tst_watchstatepaths.moc"
