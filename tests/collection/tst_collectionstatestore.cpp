#include "TestSupport.h"

#include "collection/CollectionStateStore.h"

#include <QDateTime>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>

#include <atomic>

using namespace Qt::StringLiterals;

// The pending-delete record and the state file: exact keys, tolerant
// reading, upserts and removals, damaged files kept aside and never written
// over, and appends from eight pool threads losing nothing.
class TestCollectionStateStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void recordHasExactKeys();
    void recordReading_data();
    void recordReading();
    void appendUpsertsInPlace();
    void appendKeysAreExact_data();
    void appendKeysAreExact();
    void removeTakesEveryDuplicate();
    void removeOfUnknownPathRewrites();
    void forProfileIsExact();
    void loadRules_data();
    void loadRules();
    void damagedFileKeptAsideAndNeverWrittenOver_data();
    void damagedFileKeptAsideAndNeverWrittenOver();
    void appendsFromEightPoolThreadsLoseNothing();
    void batchAppend();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_path;
};

namespace {

CollectionPendingDelete collectionStateRecord(const QString &profile, const QString &path, qint64 n = 1)
{
    CollectionPendingDelete r;
    r.profileId = profile;
    r.executionId = u"run-%1"_s.arg(n);
    r.peerDeviceId = u"peer"_s;
    r.shareId = u"share"_s;
    r.remoteRelativePath = path;
    r.localAbsolutePath = u"/srv/rec/"_s + path;
    r.remoteSize = 1000 + n;
    r.remoteMtimeMs = 1700000000000LL + n;
    r.createdAt = QDateTime(QDate(2026, 12, 14), QTime(1, 2, 3), Qt::UTC);
    return r;
}

QList<CollectionPendingDelete> collectionStateAll()
{
    QList<CollectionPendingDelete> all;
    if (!CollectionStateStore::load(&all))
        return {};
    return all;
}

QStringList collectionStateKeptCopies(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + u".broken-*"_s}, QDir::Files);
}

} // namespace

void TestCollectionStateStore::init()
{
    delete m_dir;
    m_dir = new QTemporaryDir();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(u"data/collection_state.json"_s);
    CollectionStateStore::setFilePathOverrideForTests(m_path);
    QCOMPARE(CollectionStateStore::filePath(), m_path);
}

void TestCollectionStateStore::cleanupTestCase()
{
    CollectionStateStore::setFilePathOverrideForTests(QString());
    QVERIFY(CollectionStateStore::filePath().endsWith(u"/collection_state.json"_s));
    delete m_dir;
    m_dir = nullptr;
}

void TestCollectionStateStore::recordHasExactKeys()
{
    CollectionPendingDelete r = collectionStateRecord(u"p"_s, u"a/b.ts"_s);
    r.remoteSize = 9007199254740993LL; // beyond a double's exact range
    r.localAbsolutePath = u"C:\\rec\\b.ts"_s;
    const QJsonObject o = r.toJson();
    QStringList keys = o.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{u"createdAt"_s, u"executionId"_s, u"localAbsolutePath"_s, u"peerDeviceId"_s,
                                u"profileId"_s, u"remoteMtimeMs"_s, u"remoteRelativePath"_s, u"remoteSize"_s,
                                u"shareId"_s}));
    QCOMPARE(o.value(u"createdAt"_s).toString(), u"2026-12-14T01:02:03Z"_s);
    QCOMPARE(o.value(u"localAbsolutePath"_s).toString(), u"C:/rec/b.ts"_s);
    QCOMPARE(CollectionPendingDelete::fromJson(o).remoteSize, 9007199254740993LL);

    r.createdAt = QDateTime();
    QVERIFY(!r.toJson().contains(u"createdAt"_s));
}

void TestCollectionStateStore::recordReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("size 1.9") << QByteArray(R"({"remoteSize":1.9})") << "remoteSize" << QVariant(1LL);
    QTest::newRow("size -1.9") << QByteArray(R"({"remoteSize":-1.9})") << "remoteSize" << QVariant(-1LL);
    QTest::newRow("size text") << QByteArray(R"({"remoteSize":"12"})") << "remoteSize" << QVariant(0LL);
    QTest::newRow("size huge") << QByteArray(R"({"remoteSize":1e300})") << "remoteSize"
                               << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("mtime missing") << QByteArray("{}") << "remoteMtimeMs" << QVariant(0LL);
    QTest::newRow("path untrimmed") << QByteArray(R"({"remoteRelativePath":" a/b "})") << "remoteRelativePath"
                                    << QVariant(u" a/b "_s);
    QTest::newRow("local backslashes") << QByteArray(R"({"localAbsolutePath":"\\srv\\x"})") << "localAbsolutePath"
                                       << QVariant(u"/srv/x"_s);
    QTest::newRow("profile number") << QByteArray(R"({"profileId":5})") << "profileId" << QVariant(QString());
    QTest::newRow("createdAt garbage") << QByteArray(R"({"createdAt":"soon"})") << "createdAt" << QVariant(false);
    QTest::newRow("createdAt ok") << QByteArray(R"({"createdAt":"2026-01-01T00:00:00Z"})") << "createdAt"
                                  << QVariant(true);
}

void TestCollectionStateStore::recordReading()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    const CollectionPendingDelete r = CollectionPendingDelete::fromJson(QJsonDocument::fromJson(json).object());
    if (field == u"remoteSize")
        QCOMPARE(r.remoteSize, expected.toLongLong());
    else if (field == u"remoteMtimeMs")
        QCOMPARE(r.remoteMtimeMs, expected.toLongLong());
    else if (field == u"remoteRelativePath")
        QCOMPARE(r.remoteRelativePath, expected.toString());
    else if (field == u"localAbsolutePath")
        QCOMPARE(r.localAbsolutePath, expected.toString());
    else if (field == u"profileId")
        QCOMPARE(r.profileId, expected.toString());
    else
        QCOMPARE(r.createdAt.isValid(), expected.toBool());
}

void TestCollectionStateStore::appendUpsertsInPlace()
{
    QVERIFY(CollectionStateStore::appendPendingDelete(collectionStateRecord(u"p"_s, u"a.ts"_s, 1)));
    QVERIFY(CollectionStateStore::appendPendingDelete(collectionStateRecord(u"p"_s, u"b.ts"_s, 2)));
    QVERIFY(CollectionStateStore::appendPendingDelete(collectionStateRecord(u"p"_s, u"a.ts"_s, 3)));
    const QList<CollectionPendingDelete> all = collectionStateAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).remoteRelativePath, u"a.ts"_s);
    QCOMPARE(all.at(0).executionId, u"run-3"_s);
    QCOMPARE(all.at(0).remoteSize, 1003);
    QCOMPARE(all.at(1).remoteRelativePath, u"b.ts"_s);

    const QJsonObject root = QJsonDocument::fromJson(PelmoraTest::readFile(m_path)).object();
    QCOMPARE(root.value(u"schemaVersion"_s).toInt(), 1);
    QCOMPARE(root.keys(), (QStringList{u"pendingDeletes"_s, u"schemaVersion"_s}));
    QVERIFY(PelmoraTest::readFile(m_path).contains("\n    "));
    QCOMPARE(CollectionPendingDelete::fromJson(root.value(u"pendingDeletes"_s).toArray().at(1).toObject()).toJson(),
             collectionStateRecord(u"p"_s, u"b.ts"_s, 2).toJson());
}

void TestCollectionStateStore::appendKeysAreExact_data()
{
    QTest::addColumn<QString>("secondProfile");
    QTest::addColumn<QString>("secondPath");
    QTest::addColumn<int>("records");
    QTest::newRow("same profile and path") << "p" << "dir/a.ts" << 1;
    QTest::newRow("other profile") << "q" << "dir/a.ts" << 2;
    QTest::newRow("path case") << "p" << "dir/A.ts" << 2;
    QTest::newRow("backslashes") << "p" << "dir\\a.ts" << 2;
    QTest::newRow("profile case") << "P" << "dir/a.ts" << 2;
    QTest::newRow("outer blank") << "p" << "dir/a.ts " << 2;
}

void TestCollectionStateStore::appendKeysAreExact()
{
    QFETCH(QString, secondProfile);
    QFETCH(QString, secondPath);
    QFETCH(int, records);
    QVERIFY(CollectionStateStore::appendPendingDelete(collectionStateRecord(u"p"_s, u"dir/a.ts"_s)));
    QVERIFY(CollectionStateStore::appendPendingDelete(collectionStateRecord(secondProfile, secondPath)));
    QCOMPARE(collectionStateAll().size(), records);
}

void TestCollectionStateStore::removeTakesEveryDuplicate()
{
    const QList<CollectionPendingDelete> written = {collectionStateRecord(u"p"_s, u"a"_s),
                                                    collectionStateRecord(u"p"_s, u"b"_s),
                                                    collectionStateRecord(u"p"_s, u"a"_s),
                                                    collectionStateRecord(u"q"_s, u"a"_s)};
    QVERIFY(CollectionStateStore::save(written));
    QVERIFY(CollectionStateStore::removePendingDelete(u"p"_s, u"a"_s));
    const QList<CollectionPendingDelete> all = collectionStateAll();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).remoteRelativePath, u"b"_s);
    QCOMPARE(all.at(1).profileId, u"q"_s);
}

void TestCollectionStateStore::removeOfUnknownPathRewrites()
{
    QVERIFY(CollectionStateStore::removePendingDelete(u"p"_s, u"none"_s)); // no file yet: written empty
    QVERIFY(QFileInfo::exists(m_path));
    QVERIFY(CollectionStateStore::appendPendingDelete(collectionStateRecord(u"p"_s, u"a"_s)));
    QVERIFY(CollectionStateStore::removePendingDelete(u"p"_s, u"A"_s));
    QCOMPARE(collectionStateAll().size(), 1);
}

void TestCollectionStateStore::forProfileIsExact()
{
    QVERIFY(CollectionStateStore::save({collectionStateRecord(u"abc"_s, u"1"_s), collectionStateRecord(u"x"_s, u"2"_s),
                                        collectionStateRecord(u"abc"_s, u"3"_s)}));
    bool ok = false;
    const QList<CollectionPendingDelete> mine = CollectionStateStore::pendingDeletesForProfile(u"abc"_s, &ok);
    QVERIFY(ok);
    QCOMPARE(mine.size(), 2);
    QCOMPARE(mine.at(1).remoteRelativePath, u"3"_s);
    QVERIFY(CollectionStateStore::pendingDeletesForProfile(u"ABC"_s).isEmpty());
}

void TestCollectionStateStore::loadRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("records");
    QTest::newRow("only schemaVersion") << QByteArray(R"({"schemaVersion":1})") << 0;
    QTest::newRow("element not object") << QByteArray(R"({"pendingDeletes":[1,{"profileId":"p"}]})") << 2;
    QTest::newRow("unknown keys") << QByteArray(R"({"pendingDeletes":[{"x":1}],"other":true})") << 1;
}

void TestCollectionStateStore::loadRules()
{
    QFETCH(QByteArray, file);
    QFETCH(int, records);
    QVERIFY(PelmoraTest::writeFile(m_path, file));
    QList<CollectionPendingDelete> all;
    QVERIFY(CollectionStateStore::load(&all));
    QCOMPARE(all.size(), records);
    QVERIFY(!CollectionStateStore::load(nullptr));
    QVERIFY(CollectionStateStore::isUsable());
    QVERIFY(collectionStateKeptCopies(m_path).isEmpty());
}

void TestCollectionStateStore::damagedFileKeptAsideAndNeverWrittenOver_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("cut short") << QByteArray("{\"pendingDeletes\":[{\"profileId\":\"p\",\"remoteRel");
    QTest::newRow("array root") << QByteArray(R"([{"profileId":"p"}])");
    QTest::newRow("list is object") << QByteArray(R"({"pendingDeletes":{"profileId":"p"}})");
    QTest::newRow("empty file") << QByteArray();
}

void TestCollectionStateStore::damagedFileKeptAsideAndNeverWrittenOver()
{
    QFETCH(QByteArray, file);
    QVERIFY(PelmoraTest::writeFile(m_path, file));

    QList<CollectionPendingDelete> all = {collectionStateRecord(u"x"_s, u"y"_s)};
    QVERIFY(!CollectionStateStore::load(&all));
    QVERIFY(all.isEmpty());
    QString error;
    QVERIFY(!CollectionStateStore::isUsable(&error));
    QVERIFY(!error.isEmpty());
    bool ok = true;
    QVERIFY(CollectionStateStore::pendingDeletesForProfile(u"p"_s, &ok).isEmpty());
    QVERIFY(!ok);

    QVERIFY(!CollectionStateStore::appendPendingDelete(collectionStateRecord(u"p"_s, u"a"_s)));
    QVERIFY(!CollectionStateStore::appendPendingDeletes({collectionStateRecord(u"p"_s, u"b"_s)}));
    QVERIFY(!CollectionStateStore::removePendingDelete(u"p"_s, u"a"_s));
    QVERIFY(!CollectionStateStore::save({}));
    QVERIFY(!CollectionStateStore::lastError().isEmpty());
    QCOMPARE(PelmoraTest::readFile(m_path), file);

    // One copy for this damaged version, however often it is read.
    const QStringList copies = collectionStateKeptCopies(m_path);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(PelmoraTest::readFile(QFileInfo(m_path).absolutePath() + u'/' + copies.at(0)), file);
}

void TestCollectionStateStore::appendsFromEightPoolThreadsLoseNothing()
{
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    QThreadPool pool;
    pool.setMaxThreadCount(kThreads);
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        pool.start([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                // Every thread also refreshes one shared record.
                if (!CollectionStateStore::appendPendingDelete(
                        collectionStateRecord(u"p"_s, u"t%1/録画 %2.ts"_s.arg(t).arg(i), i)))
                    ++failures;
                if (!CollectionStateStore::appendPendingDelete(collectionStateRecord(u"p"_s, u"shared.ts"_s, t)))
                    ++failures;
            }
        });
    }
    pool.waitForDone();
    QCOMPARE(failures.load(), 0);
    const QList<CollectionPendingDelete> all = collectionStateAll();
    QCOMPARE(all.size(), kThreads * kEach + 1);
    QSet<QString> paths;
    for (const CollectionPendingDelete &r : all)
        paths.insert(r.remoteRelativePath);
    QCOMPARE(paths.size(), all.size());
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i)
            QVERIFY(paths.contains(u"t%1/録画 %2.ts"_s.arg(t).arg(i)));
    }

    // Removals racing with appends of other paths lose nothing either.
    for (int t = 0; t < kThreads; ++t) {
        pool.start([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                if (!CollectionStateStore::removePendingDelete(u"p"_s, u"t%1/録画 %2.ts"_s.arg(t).arg(i)))
                    ++failures;
                if (!CollectionStateStore::appendPendingDelete(collectionStateRecord(u"q"_s, u"%1-%2"_s.arg(t).arg(i))))
                    ++failures;
            }
        });
    }
    pool.waitForDone();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(CollectionStateStore::pendingDeletesForProfile(u"p"_s).size(), 1);
    QCOMPARE(CollectionStateStore::pendingDeletesForProfile(u"q"_s).size(), kThreads * kEach);
}

void TestCollectionStateStore::batchAppend()
{
    QVERIFY(CollectionStateStore::appendPendingDelete(collectionStateRecord(u"p"_s, u"a"_s, 1)));
    QList<CollectionPendingDelete> batch;
    for (int i = 0; i < 50; ++i)
        batch.append(collectionStateRecord(u"p"_s, u"f%1"_s.arg(i), i));
    batch.append(collectionStateRecord(u"p"_s, u"a"_s, 9));
    batch.append(collectionStateRecord(u"p"_s, u"f3"_s, 77));
    QVERIFY(CollectionStateStore::appendPendingDeletes(batch));
    const QList<CollectionPendingDelete> all = collectionStateAll();
    QCOMPARE(all.size(), 51);
    QCOMPARE(all.at(0).executionId, u"run-9"_s);
    QCOMPARE(all.at(4).remoteRelativePath, u"f3"_s);
    QCOMPARE(all.at(4).executionId, u"run-77"_s);
}

PELMORA_TEST_MAIN(TestCollectionStateStore)
#include "tst_collectionstatestore.moc"
