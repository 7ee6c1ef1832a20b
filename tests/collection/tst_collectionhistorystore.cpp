#include "TestSupport.h"

#include "collection/CollectionHistoryStore.h"

#include <QDateTime>
#include <QTimeZone>

using namespace Qt::StringLiterals;

// The collection history file: exact keys, tolerant reading, the cap of 100
// newest entries, compact writing, and damaged files kept aside.
class TestCollectionHistoryStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void entryHasExactKeys();
    void roundTrip();
    void entryReading_data();
    void entryReading();
    void cap_data();
    void cap();
    void loadLimit();
    void firstAppendCreatesFolderAndCompactFile();
    void damagedFileKeptAsideAndNeverWrittenOver_data();
    void damagedFileKeptAsideAndNeverWrittenOver();
    void overridePathIsUsedEverywhere();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_path;
};

namespace {

CollectionHistoryEntry collectionHistoryEntry(int n)
{
    CollectionHistoryEntry e;
    e.timestamp = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n);
    e.profileName = u"録画回収 %1"_s.arg(n);
    e.peerDeviceId = u"peer"_s;
    e.peerName = u"録画PC"_s;
    e.shareId = u"share"_s;
    e.remoteRoot = u"TS"_s;
    e.localRoot = u"/srv/rec"_s;
    e.mode = CollectionMode::Move;
    e.remoteScanned = n;
    e.remoteOnly = 1;
    e.same = 2;
    e.different = 3;
    e.copied = 4;
    e.moved = 5;
    e.skipped = 6;
    e.sourceChanged = 7;
    e.failed = 8;
    e.remoteDeleteFailed = 9;
    e.removedSourceFolders = 10;
    e.failedSourceFolderRemovals = 11;
    e.bytes = 5000000000000LL + n;
    e.durationMs = 1234;
    e.message = u"完了"_s;
    e.executionId = u"run-%1"_s.arg(n);
    e.sortRulesEnabled = true;
    e.ruleSetNames = {u"アニメ"_s, u"ドラマ"_s};
    return e;
}

void collectionHistoryWriteEntries(const QString &path, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(collectionHistoryEntry(i).toJson());
    QVERIFY(PelmoraTest::writeFile(path, QJsonDocument(QJsonObject{{u"entries"_s, array}}).toJson()));
}

QStringList collectionHistoryKeptCopies(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + u".broken-*"_s}, QDir::Files);
}

} // namespace

void TestCollectionHistoryStore::init()
{
    delete m_dir;
    m_dir = new QTemporaryDir();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(u"not/yet/collection_history.json"_s);
    CollectionHistoryStore::setFilePathOverrideForTests(m_path);
}

void TestCollectionHistoryStore::cleanupTestCase()
{
    CollectionHistoryStore::setFilePathOverrideForTests(QString());
    delete m_dir;
    m_dir = nullptr;
}

void TestCollectionHistoryStore::entryHasExactKeys()
{
    const QJsonObject o = collectionHistoryEntry(1).toJson();
    QStringList keys = o.keys();
    keys.sort();
    QStringList expected = {u"timestamp"_s, u"profileName"_s, u"peerDeviceId"_s, u"peerName"_s, u"shareId"_s,
                            u"remoteRoot"_s, u"localRoot"_s, u"mode"_s, u"remoteScanned"_s, u"remoteOnly"_s,
                            u"same"_s, u"different"_s, u"copied"_s, u"moved"_s, u"skipped"_s, u"sourceChanged"_s,
                            u"failed"_s, u"remoteDeleteFailed"_s, u"removedSourceFolders"_s,
                            u"failedSourceFolderRemovals"_s, u"bytes"_s, u"durationMs"_s, u"message"_s,
                            u"executionId"_s, u"sortRulesEnabled"_s, u"ruleSetNames"_s};
    expected.sort();
    QCOMPARE(keys.size(), 26);
    QCOMPARE(keys, expected);
    QCOMPARE(o.value(u"timestamp"_s).toString(), u"2026-01-01T00:00:01Z"_s);
    QCOMPARE(o.value(u"mode"_s).toString(), u"move"_s);
    QCOMPARE(o.value(u"remoteDeleteFailed"_s).toInt(), 9);

    const QJsonObject empty = CollectionHistoryEntry().toJson();
    QCOMPARE(empty.size(), 26);
    QCOMPARE(empty.value(u"timestamp"_s).toString(), QString());
    QCOMPARE(empty.value(u"mode"_s).toString(), u"preview"_s);
}

void TestCollectionHistoryStore::roundTrip()
{
    CollectionHistoryEntry e = collectionHistoryEntry(3);
    e.timestamp = e.timestamp.addMSecs(456); // fractions are not kept
    QVERIFY(CollectionHistoryStore::append(e));
    bool ok = false;
    const QList<CollectionHistoryEntry> read = CollectionHistoryStore::load(50, &ok);
    QVERIFY(ok);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.at(0).toJson(), collectionHistoryEntry(3).toJson());
    QCOMPARE(read.at(0).bytes, 5000000000003LL);
}

void TestCollectionHistoryStore::entryReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("written");
    QTest::newRow("bad timestamp") << QByteArray(R"({"timestamp":"x"})") << "timestamp" << QJsonValue(u""_s);
    QTest::newRow("mode MOVE") << QByteArray(R"({"mode":" MOVE "})") << "mode" << QJsonValue(u"move"_s);
    QTest::newRow("mode other") << QByteArray(R"({"mode":"sync"})") << "mode" << QJsonValue(u"preview"_s);
    QTest::newRow("bytes 1.9") << QByteArray(R"({"bytes":1.9})") << "bytes" << QJsonValue(1);
    QTest::newRow("count fraction") << QByteArray(R"({"copied":2.5})") << "copied" << QJsonValue(0);
    QTest::newRow("count text") << QByteArray(R"({"failed":"3"})") << "failed" << QJsonValue(0);
    QTest::newRow("localRoot backslashes") << QByteArray(R"({"localRoot":"D:\\rec\\x"})") << "localRoot"
                                           << QJsonValue(u"D:/rec/x"_s);
    QTest::newRow("names trimmed") << QByteArray(R"({"ruleSetNames":[" a ","  ",""]})") << "ruleSetNames"
                                   << QJsonValue(QJsonArray({u"a"_s}));
    QTest::newRow("names not array") << QByteArray(R"({"ruleSetNames":"a"})") << "ruleSetNames"
                                     << QJsonValue(QJsonArray());
    QTest::newRow("sort not bool") << QByteArray(R"({"sortRulesEnabled":1})") << "sortRulesEnabled"
                                   << QJsonValue(false);
    QTest::newRow("message number") << QByteArray(R"({"message":7})") << "message" << QJsonValue(u""_s);
}

void TestCollectionHistoryStore::entryReading()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QJsonValue, written);
    const CollectionHistoryEntry e = CollectionHistoryEntry::fromJson(QJsonDocument::fromJson(json).object());
    QCOMPARE(e.toJson().value(key), written);
}

void TestCollectionHistoryStore::cap_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("99") << 99 << 100;
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("150 by hand") << 150 << 100;
}

void TestCollectionHistoryStore::cap()
{
    QFETCH(int, before);
    QFETCH(int, after);
    if (before > 0)
        collectionHistoryWriteEntries(m_path, before);
    QVERIFY(CollectionHistoryStore::append(collectionHistoryEntry(1000)));
    const QList<CollectionHistoryEntry> read = CollectionHistoryStore::load(1000);
    QCOMPARE(read.size(), after);
    QCOMPARE(read.first().executionId, u"run-1000"_s);
    if (after > 1)
        QCOMPARE(read.at(after - 1).executionId, u"run-%1"_s.arg(after - 2));
}

void TestCollectionHistoryStore::loadLimit()
{
    collectionHistoryWriteEntries(m_path, 80);
    const QList<CollectionHistoryEntry> read = CollectionHistoryStore::load(50);
    QCOMPARE(read.size(), 50);
    QCOMPARE(read.first().executionId, u"run-0"_s);
    QCOMPARE(read.last().executionId, u"run-49"_s);
    QVERIFY(CollectionHistoryStore::load(0).isEmpty());
}

void TestCollectionHistoryStore::firstAppendCreatesFolderAndCompactFile()
{
    QVERIFY(!QFileInfo::exists(QFileInfo(m_path).absolutePath()));
    QVERIFY(CollectionHistoryStore::append(collectionHistoryEntry(1)));
    const QByteArray bytes = PelmoraTest::readFile(m_path);
    QVERIFY(!bytes.contains('\n'));
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(root.value(u"schemaVersion"_s).toInt(), 1);
    QCOMPARE(root.value(u"entries"_s).toArray().size(), 1);
}

void TestCollectionHistoryStore::damagedFileKeptAsideAndNeverWrittenOver_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("cut short") << QByteArray(R"({"schemaVersion":1,"entries":[{"timestamp":"2026)");
    QTest::newRow("array root") << QByteArray("[]");
    QTest::newRow("entries is text") << QByteArray(R"({"entries":"none"})");
}

void TestCollectionHistoryStore::damagedFileKeptAsideAndNeverWrittenOver()
{
    QFETCH(QByteArray, file);
    QVERIFY(PelmoraTest::writeFile(m_path, file));
    bool ok = true;
    QString error;
    QVERIFY(CollectionHistoryStore::load(50, &ok, &error).isEmpty());
    QVERIFY(!ok);
    QVERIFY(error.contains(m_path));
    QString appendError;
    QVERIFY(!CollectionHistoryStore::append(collectionHistoryEntry(1), &appendError));
    QVERIFY(!appendError.isEmpty());
    QCOMPARE(PelmoraTest::readFile(m_path), file);
    const QStringList copies = collectionHistoryKeptCopies(m_path);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(PelmoraTest::readFile(QFileInfo(m_path).absolutePath() + u'/' + copies.at(0)), file);
}

void TestCollectionHistoryStore::overridePathIsUsedEverywhere()
{
    QCOMPARE(CollectionHistoryStore::filePath(), m_path);
    QVERIFY(CollectionHistoryStore::append(collectionHistoryEntry(1)));
    QVERIFY(QFileInfo::exists(m_path));
    CollectionHistoryStore::setFilePathOverrideForTests(QString());
    QVERIFY(CollectionHistoryStore::filePath().endsWith(u"/collection_history.json"_s));
    QVERIFY(CollectionHistoryStore::filePath() != m_path);
}

PELMORA_TEST_MAIN(TestCollectionHistoryStore)
#include "tst_collectionhistorystore.moc"
