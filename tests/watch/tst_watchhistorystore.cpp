#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "watch/WatchHistoryStore.h"

#include <QDateTime>

#include <csignal>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

// The run history file: order, cap, tolerant reading, and writes that fail
// or are cut short.
class TestWatchHistoryStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void firstAppendCreatesFolderAndFile();
    void cappedAt200OnAppend();
    void longerHandMadeFileReadWholeCappedOnAppend();
    void entryFields_data();
    void entryFields();
    void roundTrip();
    void unusableFiles_data();
    void unusableFiles();
    void folderIsAPlainFile();
    void fullDiskKeepsTheOldFile();
    void killedDuringAppend_data();
    void killedDuringAppend();

private:
    QString m_root;
};

namespace {

WatchHistoryEntry entry(int n)
{
    WatchHistoryEntry e;
    e.timestamp = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n);
    e.profileName = u"録画整理 %1"_s.arg(n);
    e.watchFolder = u"/rec"_s;
    e.destinationFolder = u"/out"_s;
    e.ruleSetIds = {u"a"_s, u"b"_s};
    e.executionMode = WatchExecutionMode::Move;
    e.successCount = n;
    e.skippedCount = 1;
    e.failedCount = 2;
    e.sourceChangedCount = 3;
    e.deletedSourceCount = 4;
    e.message = u"完了"_s;
    return e;
}

QJsonArray fileEntries()
{
    return QJsonDocument::fromJson(PelmoraTest::readFile(WatchHistoryStore::filePath()))
        .object()
        .value(u"entries"_s)
        .toArray();
}

JsonFileIO::CommitStage g_killStage = JsonFileIO::CommitStage::BeforeCommit;

void killAtStage(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == g_killStage && path.endsWith(u"watch_history.json"_s))
        ::raise(SIGKILL);
}

// "<kill|full> <before|after>": appends entry 999.
int historyHelper(const QStringList &args)
{
    int argc = 1;
    char name[] = "helper";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (args.size() != 2)
        return 2;
    if (args.at(0) == u"full"_s) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {256, 256};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 5;
        return WatchHistoryStore::append(entry(999)) ? 6 : 0;
    }
    g_killStage = args.at(1) == u"after"_s ? JsonFileIO::CommitStage::AfterCommit
                                           : JsonFileIO::CommitStage::BeforeCommit;
    JsonFileIO::setCommitHookForTesting(&killAtStage);
    WatchHistoryStore::append(entry(999));
    return 3;
}

} // namespace

void TestWatchHistoryStore::init()
{
    m_root = PelmoraTest::useFreshDataRoot(u"history"_s);
}

void TestWatchHistoryStore::firstAppendCreatesFolderAndFile()
{
    QVERIFY(!QFileInfo::exists(AppDataPaths::dataDirectory()));
    QVERIFY(WatchHistoryStore::load().isEmpty());
    QVERIFY(WatchHistoryStore::append(entry(1)));
    QCOMPARE(WatchHistoryStore::load(), QList<WatchHistoryEntry>{entry(1)});
    const QByteArray bytes = PelmoraTest::readFile(WatchHistoryStore::filePath());
    QVERIFY(bytes.contains("\n    "));
    QCOMPARE(QJsonDocument::fromJson(bytes).object().value(u"schemaVersion"_s).toInt(),
             WatchHistoryStore::kSchemaVersion);
}

void TestWatchHistoryStore::cappedAt200OnAppend()
{
    for (int i = 1; i <= 201; ++i)
        QVERIFY(WatchHistoryStore::append(entry(i)));
    const QList<WatchHistoryEntry> all = WatchHistoryStore::load();
    QCOMPARE(all.size(), 200);
    QCOMPARE(all.first(), entry(201));
    QCOMPARE(all.last(), entry(2));
}

void TestWatchHistoryStore::longerHandMadeFileReadWholeCappedOnAppend()
{
    QJsonArray array;
    for (int i = 250; i >= 1; --i)
        array.append(WatchHistoryStore::entryToJson(entry(i)));
    QVERIFY(PelmoraTest::writeFile(WatchHistoryStore::filePath(),
                                   QJsonDocument(QJsonObject{{u"entries"_s, array}}).toJson()));
    const QList<WatchHistoryEntry> read = WatchHistoryStore::load();
    QCOMPARE(read.size(), 250);
    QCOMPARE(read.first(), entry(250));
    QVERIFY(WatchHistoryStore::append(entry(251)));
    const QList<WatchHistoryEntry> after = WatchHistoryStore::load();
    QCOMPARE(after.size(), 200);
    QCOMPARE(after.first(), entry(251));
    QCOMPARE(after.at(1), entry(250));
    QCOMPARE(after.last(), entry(52));
}

void TestWatchHistoryStore::entryFields_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<QString>("check");
    QTest::newRow("no timestamp") << QJsonObject{{u"profileName"_s, u"x"_s}} << u"timestamp"_s;
    QTest::newRow("number in rule sets") << QJsonObject{{u"ruleSetIds"_s, QJsonArray{u"a"_s, 5, u"b"_s}}}
                                         << u"ruleSetIds"_s;
    QTest::newRow("counts missing or not numbers")
        << QJsonObject{{u"successCount"_s, u"3"_s}, {u"skippedCount"_s, true}, {u"failedCount"_s, 2.5},
                       {u"sourceChangedCount"_s, 1e300}}
        << u"counts"_s;
    QTest::newRow("unknown mode") << QJsonObject{{u"executionMode"_s, u"teleport"_s}} << u"mode"_s;
    QTest::newRow("mode alias") << QJsonObject{{u"executionMode"_s, u" Copy "_s}} << u"copy"_s;
}

void TestWatchHistoryStore::entryFields()
{
    QFETCH(QJsonObject, object);
    QFETCH(QString, check);
    const WatchHistoryEntry e = WatchHistoryStore::entryFromJson(object);
    if (check == u"timestamp"_s) {
        QVERIFY(!e.timestamp.isValid());
        QCOMPARE(WatchHistoryStore::entryToJson(e).value(u"timestamp"_s), QJsonValue(QString()));
    } else if (check == u"ruleSetIds"_s) {
        QCOMPARE(e.ruleSetIds, (QStringList{u"a"_s, QString(), u"b"_s}));
    } else if (check == u"counts"_s) {
        QCOMPARE(e.successCount + e.skippedCount + e.failedCount + e.sourceChangedCount + e.deletedSourceCount, 0);
    } else if (check == u"mode"_s) {
        QCOMPARE(e.executionMode, WatchExecutionMode::Preview);
    } else {
        QCOMPARE(e.executionMode, WatchExecutionMode::CopyTest);
    }
}

void TestWatchHistoryStore::roundTrip()
{
    const WatchHistoryEntry e = entry(5);
    const QJsonObject o = WatchHistoryStore::entryToJson(e);
    QCOMPARE(o.keys().size(), 12);
    QCOMPARE(o.value(u"executionMode"_s).toString(), u"move"_s);
    QCOMPARE(o.value(u"timestamp"_s).toString(), u"2026-01-01T00:00:05Z"_s);
    QCOMPARE(WatchHistoryStore::entryFromJson(o), e);
}

void TestWatchHistoryStore::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("keptAside");
    QTest::newRow("not JSON") << QByteArray("{\"entries\": [ {") << true;
    QTest::newRow("array at top") << QByteArray("[1, 2]") << true;
    QTest::newRow("entries not an array") << QByteArray("{\"entries\": 5}") << false;
    QTest::newRow("entries of other types") << QByteArray("{\"entries\": [1, \"x\", null]}") << false;
}

void TestWatchHistoryStore::unusableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, keptAside);
    QVERIFY(PelmoraTest::writeFile(WatchHistoryStore::filePath(), content));
    const QList<WatchHistoryEntry> read = WatchHistoryStore::load();
    if (content.contains("null"))
        QCOMPARE(read.size(), 3); // entries of empty values
    else
        QVERIFY(read.isEmpty());
    QVERIFY(WatchHistoryStore::append(entry(1)));
    const QStringList copies = QDir(AppDataPaths::dataDirectory())
                                   .entryList({u"watch_history.json.broken-*"_s}, QDir::Files);
    QCOMPARE(copies.isEmpty(), !keptAside);
    if (keptAside) {
        QCOMPARE(PelmoraTest::readFile(AppDataPaths::dataDirectory() + u'/' + copies.first()), content);
        QCOMPARE(WatchHistoryStore::load(), QList<WatchHistoryEntry>{entry(1)});
    }
}

void TestWatchHistoryStore::folderIsAPlainFile()
{
    QVERIFY(PelmoraTest::writeFile(m_root + u"/plain"_s, "not a folder"));
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(m_root + u"/plain/data"_s));
    QVERIFY(!WatchHistoryStore::append(entry(1)));
    QVERIFY(WatchHistoryStore::load().isEmpty());
    QCOMPARE(PelmoraTest::readFile(m_root + u"/plain"_s), QByteArray("not a folder"));
}

void TestWatchHistoryStore::fullDiskKeepsTheOldFile()
{
    QVERIFY(WatchHistoryStore::append(entry(1)));
    QVERIFY(WatchHistoryStore::append(entry(2)));
    const QByteArray before = PelmoraTest::readFile(WatchHistoryStore::filePath());
    QVERIFY(before.size() > 256);
    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({u"full"_s, u"-"_s});
    QVERIFY(child.started);
    QCOMPARE(child.exitStatus, QProcess::NormalExit);
    QCOMPARE(child.exitCode, 0);
    QCOMPARE(PelmoraTest::readFile(WatchHistoryStore::filePath()), before);
}

void TestWatchHistoryStore::killedDuringAppend_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("killed before the new file replaces the old") << u"before"_s;
    QTest::newRow("killed right after") << u"after"_s;
}

void TestWatchHistoryStore::killedDuringAppend()
{
    QFETCH(QString, stage);
    QVERIFY(WatchHistoryStore::append(entry(1)));
    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({u"kill"_s, stage});
    QVERIFY(child.started);
    QCOMPARE(child.exitStatus, QProcess::CrashExit);
    QString error;
    const QList<WatchHistoryEntry> now = WatchHistoryStore::load(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (stage == u"after"_s)
        QCOMPARE(now, (QList<WatchHistoryEntry>{entry(999), entry(1)}));
    else
        QCOMPARE(now, QList<WatchHistoryEntry>{entry(1)});
    QCOMPARE(fileEntries().size(), now.size());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchHistoryStore, historyHelper)
#include "tst_watchhistorystore.moc"
