#include "TestSupport.h"

#include "collection/CollectionProfileStore.h"
#include "collection/CollectionTypes.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

using namespace Qt::StringLiterals;

// The collection enumerations, the profile record and the profile file:
// ids and tolerant readers, exact keys, round trips through the file, and
// damaged files that are kept aside and never written over.
class TestCollectionProfileStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void enumerationIds_data();
    void enumerationIds();
    void enumerationReaders_data();
    void enumerationReaders();
    void labelsOutsideRangeUseDefaultRow();
    void defaultProfileHasExactKeys();
    void profileReading_data();
    void profileReading();
    void timesAreUtcWholeSeconds();
    void isConfigured_data();
    void isConfigured();
    void roundTripThroughFile();
    void loadRules_data();
    void loadRules();
    void missingFileIsEmptySuccess();
    void damagedFileKeptAsideAndNeverWrittenOver_data();
    void damagedFileKeptAsideAndNeverWrittenOver();
    void upsertReplacesFirstOrAppends();
    void recordTimesKeepEditsMadeMeanwhile();
    void recordTimeDoesNotReviveRemovedProfile();

private:
    QTemporaryDir *m_dir = nullptr;
    QString m_path;
};

namespace {

QJsonObject collectionProfileObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QStringList collectionProfileKeptCopies(const QString &path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + u".broken-*"_s}, QDir::Files);
}

CollectionProfile collectionFullProfile(int n)
{
    CollectionProfile p = CollectionProfileStore::makeDefaultProfile();
    p.name = u"録画回収 %1"_s.arg(n);
    p.enabled = true;
    p.peerDeviceId = u"peer-%1"_s.arg(n);
    p.shareId = u"share"_s;
    p.remoteRelativeRoot = u"録画/TS"_s;
    p.localDestinationRoot = u"/srv/録画 %1"_s.arg(n);
    p.mode = CollectionMode::Move;
    p.conflictPolicy = TransferConflictPolicy::Overwrite;
    p.preserveRelativeFolders = false;
    p.applySortRules = true;
    p.selectedRuleSetIds = {u"r1"_s, u"r2"_s};
    p.checkOnStartup = false;
    p.autoExecuteOnStartup = true;
    p.runInBackground = true;
    p.existingCheckMode = CollectionExistingCheckMode::HashWhenNeeded;
    p.removeRemoteAfterVerifiedTransfer = false;
    p.removeEmptySourceFolders = true;
    p.includeExtensions = {u"ts"_s, u"m2ts"_s};
    p.excludePatterns = {u"*.tmp"_s};
    p.lastSuccessfulScan = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    p.lastSuccessfulRun = QDateTime(QDate(2026, 3, 5), QTime(1, 2, 3), Qt::UTC);
    return p;
}

} // namespace

void TestCollectionProfileStore::init()
{
    delete m_dir;
    m_dir = new QTemporaryDir();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(u"data/collection_profiles.json"_s);
    CollectionProfileStore::instance()->setFilePathOverrideForTests(m_path);
}

void TestCollectionProfileStore::cleanupTestCase()
{
    CollectionProfileStore::instance()->setFilePathOverrideForTests(QString());
    delete m_dir;
    m_dir = nullptr;
}

void TestCollectionProfileStore::enumerationIds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("id");
    QTest::newRow("mode preview") << "mode" << 0 << "preview";
    QTest::newRow("mode copy") << "mode" << 1 << "copy";
    QTest::newRow("mode move") << "mode" << 2 << "move";
    QTest::newRow("status remoteOnly") << "status" << 0 << "remoteOnly";
    QTest::newRow("status same") << "status" << 1 << "same";
    QTest::newRow("status different") << "status" << 2 << "different";
    QTest::newRow("status conflict") << "status" << 3 << "conflict";
    QTest::newRow("status ignored") << "status" << 4 << "ignored";
    QTest::newRow("status needsVerification") << "status" << 5 << "needsVerification";
    const char *results[] = {"none", "transferred", "previewed", "skipped", "skippedChanged", "skippedMissing",
                             "skippedConflict", "failed", "cancelled", "deleteSucceeded", "deleteFailed",
                             "pendingDelete"};
    for (int i = 0; i < 12; ++i)
        QTest::newRow(qPrintable(u"result "_s + QLatin1String(results[i]))) << "result" << i << results[i];
    QTest::newRow("check sizeAndMtime") << "check" << 0 << "sizeAndMtime";
    QTest::newRow("check hashWhenNeeded") << "check" << 1 << "hashWhenNeeded";
}

void TestCollectionProfileStore::enumerationIds()
{
    QFETCH(QString, kind);
    QFETCH(int, value);
    QFETCH(QString, id);
    if (kind == u"mode") {
        QCOMPARE(collectionModeId(CollectionMode(value)), id);
        QCOMPARE(int(collectionModeFromId(id)), value);
        QVERIFY(!collectionModeLabel(CollectionMode(value)).isEmpty());
    } else if (kind == u"status") {
        QCOMPARE(collectionCompareStatusId(CollectionCompareStatus(value)), id);
        QCOMPARE(int(collectionCompareStatusFromId(id)), value);
        QVERIFY(!collectionCompareStatusLabel(CollectionCompareStatus(value)).isEmpty());
    } else if (kind == u"result") {
        QCOMPARE(collectionItemResultId(CollectionItemResult(value)), id);
        QCOMPARE(int(collectionItemResultFromId(id)), value);
    } else {
        QCOMPARE(collectionExistingCheckModeId(CollectionExistingCheckMode(value)), id);
        QCOMPARE(int(collectionExistingCheckModeFromId(id)), value);
    }
}

void TestCollectionProfileStore::enumerationReaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("mode MOVE padded") << "mode" << "  MOVE " << 2;
    QTest::newRow("mode empty") << "mode" << "" << 0;
    QTest::newRow("mode number text") << "mode" << "2" << 0;
    QTest::newRow("mode unknown") << "mode" << "transfer" << 0;
    QTest::newRow("status needs_verification") << "status" << "needs_verification" << 5;
    QTest::newRow("status NEEDSVERIFICATION") << "status" << " NEEDSVERIFICATION" << 5;
    QTest::newRow("status unknown") << "status" << "gone" << 0;
    QTest::newRow("result padded caps") << "result" << " PendingDelete " << 11;
    QTest::newRow("result unknown") << "result" << "deleted" << 0;
    QTest::newRow("check wrong case") << "check" << "hashwhenneeded" << 0;
    QTest::newRow("check padded") << "check" << " hashWhenNeeded" << 0;
}

void TestCollectionProfileStore::enumerationReaders()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, value);
    if (kind == u"mode")
        QCOMPARE(int(collectionModeFromId(text)), value);
    else if (kind == u"status")
        QCOMPARE(int(collectionCompareStatusFromId(text)), value);
    else if (kind == u"result")
        QCOMPARE(int(collectionItemResultFromId(text)), value);
    else
        QCOMPARE(int(collectionExistingCheckModeFromId(text)), value);
}

void TestCollectionProfileStore::labelsOutsideRangeUseDefaultRow()
{
    QCOMPARE(collectionModeId(CollectionMode(7)), u"preview"_s);
    QCOMPARE(collectionModeLabel(CollectionMode(7)), collectionModeLabel(CollectionMode::Preview));
    QCOMPARE(collectionCompareStatusId(CollectionCompareStatus(-1)), u"remoteOnly"_s);
    QCOMPARE(collectionCompareStatusLabel(CollectionCompareStatus(9)),
             collectionCompareStatusLabel(CollectionCompareStatus::RemoteOnly));
    QCOMPARE(collectionItemResultId(CollectionItemResult(40)), u"none"_s);
    QCOMPARE(collectionPlannedActionLabel(CollectionPlannedAction::Skip),
             collectionPlannedActionLabel(CollectionPlannedAction::None));
    QCOMPARE(collectionPlannedActionLabel(CollectionPlannedAction(12)), u"何もしない"_s);
    QCOMPARE(collectionModeLabel(CollectionMode::Move), u"移動（成功後に相手PCから削除）"_s);
}

void TestCollectionProfileStore::defaultProfileHasExactKeys()
{
    const CollectionProfile p;
    QStringList keys = p.toJson().keys();
    keys.sort();
    QStringList expected = {u"id"_s, u"name"_s, u"enabled"_s, u"peerDeviceId"_s, u"shareId"_s,
                            u"remoteRelativeRoot"_s, u"localDestinationRoot"_s, u"mode"_s, u"conflictPolicy"_s,
                            u"preserveRelativeFolders"_s, u"applySortRules"_s, u"selectedRuleSetIds"_s,
                            u"checkOnStartup"_s, u"autoExecuteOnStartup"_s, u"runInBackground"_s,
                            u"existingCheckMode"_s, u"removeRemoteAfterVerifiedTransfer"_s,
                            u"removeEmptySourceFolders"_s, u"includeExtensions"_s, u"excludePatterns"_s};
    expected.sort();
    QCOMPARE(keys, expected);
    const QJsonObject o = p.toJson();
    QCOMPARE(o.value(u"name"_s).toString(), u"録画回収"_s);
    QCOMPARE(o.value(u"mode"_s).toString(), u"preview"_s);
    QCOMPARE(o.value(u"conflictPolicy"_s).toString(), u"skip"_s);
    QCOMPARE(o.value(u"existingCheckMode"_s).toString(), u"sizeAndMtime"_s);
    QCOMPARE(o.value(u"excludePatterns"_s).toArray(),
             QJsonArray({u"*.tmp"_s, u"*.partial"_s, u"*.pelmora-partial*"_s, u"desktop.ini"_s, u"Thumbs.db"_s}));
    QCOMPARE(o.value(u"checkOnStartup"_s).toBool(), true);
    QCOMPARE(o.value(u"removeRemoteAfterVerifiedTransfer"_s).toBool(), true);
    QCOMPARE(o.value(u"preserveRelativeFolders"_s).toBool(), true);

    const CollectionProfile made = CollectionProfileStore::makeDefaultProfile();
    static const QRegularExpression uuid(u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s);
    QVERIFY2(uuid.match(made.id).hasMatch(), qPrintable(made.id));
    QVERIFY(made.id != CollectionProfileStore::makeDefaultProfile().id);
}

void TestCollectionProfileStore::profileReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("written");
    QTest::newRow("name blanks") << QByteArray(R"({"name":"   "})") << "name" << QJsonValue(u"録画回収"_s);
    QTest::newRow("name trimmed") << QByteArray(R"({"name":"  夜  "})") << "name" << QJsonValue(u"夜"_s);
    QTest::newRow("name number") << QByteArray(R"({"name":5})") << "name" << QJsonValue(u"録画回収"_s);
    QTest::newRow("id kept untrimmed") << QByteArray(R"({"id":" x "})") << "id" << QJsonValue(u" x "_s);
    QTest::newRow("peer not trimmed") << QByteArray(R"({"peerDeviceId":" p "})") << "peerDeviceId"
                                      << QJsonValue(u" p "_s);
    QTest::newRow("root backslashes") << QByteArray(R"({"localDestinationRoot":"\\srv\\rec"})")
                                      << "localDestinationRoot" << QJsonValue(u"/srv/rec"_s);
    QTest::newRow("mode MOVE") << QByteArray(R"({"mode":" MOVE "})") << "mode" << QJsonValue(u"move"_s);
    QTest::newRow("mode number") << QByteArray(R"({"mode":2})") << "mode" << QJsonValue(u"preview"_s);
    QTest::newRow("policy Auto-Rename") << QByteArray(R"({"conflictPolicy":" Auto-Rename "})") << "conflictPolicy"
                                        << QJsonValue(u"autoRename"_s);
    QTest::newRow("policy rename") << QByteArray(R"({"conflictPolicy":"rename"})") << "conflictPolicy"
                                   << QJsonValue(u"autoRename"_s);
    QTest::newRow("policy OVERWRITE") << QByteArray(R"({"conflictPolicy":"OVERWRITE"})") << "conflictPolicy"
                                      << QJsonValue(u"overwrite"_s);
    QTest::newRow("policy replace") << QByteArray(R"({"conflictPolicy":"replace"})") << "conflictPolicy"
                                    << QJsonValue(u"skip"_s);
    QTest::newRow("check exact") << QByteArray(R"({"existingCheckMode":"hashWhenNeeded"})") << "existingCheckMode"
                                 << QJsonValue(u"hashWhenNeeded"_s);
    QTest::newRow("check case") << QByteArray(R"({"existingCheckMode":"HashWhenNeeded"})") << "existingCheckMode"
                                << QJsonValue(u"sizeAndMtime"_s);
    QTest::newRow("flag string") << QByteArray(R"({"checkOnStartup":"false"})") << "checkOnStartup"
                                 << QJsonValue(true);
    QTest::newRow("flag number") << QByteArray(R"({"enabled":1})") << "enabled" << QJsonValue(false);
    QTest::newRow("flag false") << QByteArray(R"({"removeRemoteAfterVerifiedTransfer":false})")
                                << "removeRemoteAfterVerifiedTransfer" << QJsonValue(false);
    QTest::newRow("include trimmed and blanks dropped")
        << QByteArray(R"({"includeExtensions":[" ts ","", "  "]})") << "includeExtensions"
        << QJsonValue(QJsonArray({u"ts"_s}));
    QTest::newRow("include not array") << QByteArray(R"({"includeExtensions":"ts"})") << "includeExtensions"
                                       << QJsonValue(QJsonArray());
    QTest::newRow("exclude empty gives defaults")
        << QByteArray(R"({"excludePatterns":[]})") << "excludePatterns"
        << QJsonValue(QJsonArray({u"*.tmp"_s, u"*.partial"_s, u"*.pelmora-partial*"_s, u"desktop.ini"_s,
                                  u"Thumbs.db"_s}));
    QTest::newRow("exclude blanks give defaults")
        << QByteArray(R"({"excludePatterns":["  "]})") << "excludePatterns"
        << QJsonValue(QJsonArray({u"*.tmp"_s, u"*.partial"_s, u"*.pelmora-partial*"_s, u"desktop.ini"_s,
                                  u"Thumbs.db"_s}));
    QTest::newRow("exclude kept") << QByteArray(R"({"excludePatterns":["*.bak"]})") << "excludePatterns"
                                  << QJsonValue(QJsonArray({u"*.bak"_s}));
    QTest::newRow("rule ids trimmed") << QByteArray(R"({"selectedRuleSetIds":[" a ", ""]})") << "selectedRuleSetIds"
                                      << QJsonValue(QJsonArray({u"a"_s}));
    QTest::newRow("scan time with ms") << QByteArray(R"({"lastSuccessfulScan":"2026-01-02T03:04:05.678Z"})")
                                       << "lastSuccessfulScan" << QJsonValue(u"2026-01-02T03:04:05Z"_s);
    QTest::newRow("scan time with offset") << QByteArray(R"({"lastSuccessfulScan":"2026-01-02T12:00:00+09:00"})")
                                           << "lastSuccessfulScan" << QJsonValue(u"2026-01-02T03:00:00Z"_s);
    QTest::newRow("run time garbage") << QByteArray(R"({"lastSuccessfulRun":"yesterday"})") << "lastSuccessfulRun"
                                      << QJsonValue(QJsonValue::Undefined);
}

void TestCollectionProfileStore::profileReading()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QJsonValue, written);
    const CollectionProfile p = CollectionProfile::fromJson(collectionProfileObject(json));
    QCOMPARE(p.toJson().value(key), written);
    QVERIFY(!p.id.isEmpty());
}

void TestCollectionProfileStore::timesAreUtcWholeSeconds()
{
    CollectionProfile p;
    p.lastSuccessfulScan = QDateTime(QDate(2026, 6, 1), QTime(9, 30, 15, 999), QTimeZone(9 * 3600));
    const QJsonObject o = p.toJson();
    QCOMPARE(o.value(u"lastSuccessfulScan"_s).toString(), u"2026-06-01T00:30:15Z"_s);
    QVERIFY(!o.contains(u"lastSuccessfulRun"_s));
}

void TestCollectionProfileStore::isConfigured_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("configured");
    QTest::newRow("all set") << "p" << "s" << "/r" << true;
    QTest::newRow("root blanks") << "p" << "s" << "   " << false;
    QTest::newRow("no peer") << " " << "s" << "/r" << false;
    QTest::newRow("no share") << "p" << "" << "/r" << false;
}

void TestCollectionProfileStore::isConfigured()
{
    QFETCH(QString, peer);
    QFETCH(QString, share);
    QFETCH(QString, root);
    QFETCH(bool, configured);
    CollectionProfile p;
    p.enabled = false;
    p.peerDeviceId = peer;
    p.shareId = share;
    p.localDestinationRoot = root;
    QCOMPARE(p.isConfigured(), configured);
}

void TestCollectionProfileStore::roundTripThroughFile()
{
    CollectionProfileStore *store = CollectionProfileStore::instance();
    const QList<CollectionProfile> written = {collectionFullProfile(1), collectionFullProfile(2), CollectionProfile()};
    QSignalSpy changed(store, &CollectionProfileStore::changed);
    QVERIFY(store->setProfiles(written));
    QCOMPARE(changed.count(), 1);
    QVERIFY(store->load());
    const QList<CollectionProfile> read = store->profiles();
    QCOMPARE(read.size(), 3);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(read.at(i).toJson(), written.at(i).toJson());
    QVERIFY(!read.at(2).id.isEmpty()); // an empty id got one at load

    const QJsonObject root = QJsonDocument::fromJson(PelmoraTest::readFile(m_path)).object();
    QCOMPARE(root.value(u"schemaVersion"_s).toInt(), 1);
    QVERIFY(PelmoraTest::readFile(m_path).contains("\n    ")); // indented
    QCOMPARE(root.value(u"profiles"_s).toArray().size(), 3);
    QCOMPARE(store->profileById(written.at(1).id).name, u"録画回収 2"_s);
    QVERIFY(store->profileById(u"nope"_s).id.isEmpty());
    QVERIFY(store->profileById(written.at(1).id.toUpper()).id.isEmpty());
}

void TestCollectionProfileStore::loadRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("count");
    QTest::newRow("no profiles key") << QByteArray(R"({"schemaVersion":1})") << 0;
    QTest::newRow("empty object") << QByteArray("{}") << 0;
    QTest::newRow("element not object") << QByteArray(R"({"profiles":[5,{"name":"a"}]})") << 2;
    QTest::newRow("blank id replaced") << QByteArray(R"({"profiles":[{"id":"  "}]})") << 1;
    QTest::newRow("duplicate ids kept") << QByteArray(R"({"profiles":[{"id":"a"},{"id":"a"}]})") << 2;
}

void TestCollectionProfileStore::loadRules()
{
    QFETCH(QByteArray, file);
    QFETCH(int, count);
    QVERIFY(PelmoraTest::writeFile(m_path, file));
    CollectionProfileStore *store = CollectionProfileStore::instance();
    QVERIFY(store->load());
    QCOMPARE(store->profiles().size(), count);
    for (const CollectionProfile &p : store->profiles())
        QVERIFY(!p.id.trimmed().isEmpty());
    QVERIFY(collectionProfileKeptCopies(m_path).isEmpty());
}

void TestCollectionProfileStore::missingFileIsEmptySuccess()
{
    CollectionProfileStore *store = CollectionProfileStore::instance();
    QVERIFY(store->setProfiles({collectionFullProfile(1)}));
    QVERIFY(QFile::remove(m_path));
    QVERIFY(store->load());
    QVERIFY(store->profiles().isEmpty());
    QVERIFY(store->ensureLoaded());
    QVERIFY(store->lastError().isEmpty());

    // A profile without id gets a new one at every load until it is saved.
    QVERIFY(PelmoraTest::writeFile(m_path, R"({"profiles":[{"name":"x"}]})"));
    QVERIFY(store->load());
    const QString first = store->profiles().at(0).id;
    QVERIFY(store->load());
    QVERIFY(store->profiles().at(0).id != first);
    QVERIFY(store->save());
    const QString saved = store->profiles().at(0).id;
    QVERIFY(store->load());
    QCOMPARE(store->profiles().at(0).id, saved);
}

void TestCollectionProfileStore::damagedFileKeptAsideAndNeverWrittenOver_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("not json") << QByteArray("{\"profiles\": [ {\"id\": \"a\"");
    QTest::newRow("array root") << QByteArray(R"([{"id":"a"}])");
    QTest::newRow("profiles not a list") << QByteArray(R"({"profiles":{"id":"a"}})");
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe garbage", 12);
}

void TestCollectionProfileStore::damagedFileKeptAsideAndNeverWrittenOver()
{
    QFETCH(QByteArray, file);
    CollectionProfileStore *store = CollectionProfileStore::instance();
    const CollectionProfile before = collectionFullProfile(7);
    QVERIFY(store->setProfiles({before}));
    QVERIFY(store->load());

    QVERIFY(PelmoraTest::writeFile(m_path, file));
    QVERIFY(!store->load());
    QVERIFY(!store->lastError().isEmpty());
    QCOMPARE(store->profiles().size(), 1); // the list stays as it was
    QCOMPARE(store->profiles().at(0).id, before.id);
    QVERIFY(store->ensureLoaded()); // loaded earlier in this process

    const QStringList copies = collectionProfileKeptCopies(m_path);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(PelmoraTest::readFile(QFileInfo(m_path).absolutePath() + u'/' + copies.at(0)), file);

    // Nothing replaces the damaged file.
    QVERIFY(!store->save());
    QVERIFY(!store->setProfiles({collectionFullProfile(8)}));
    store->upsertProfile(collectionFullProfile(9));
    QVERIFY(!store->recordSuccessfulScan(before.id, QDateTime::currentDateTimeUtc()));
    QCOMPARE(PelmoraTest::readFile(m_path), file);

    // Loading the same damaged file again keeps no second copy.
    QVERIFY(!store->load());
    QCOMPARE(collectionProfileKeptCopies(m_path).size(), 1);

    // Once the file is repaired (here: removed), saving works again.
    QVERIFY(QFile::remove(m_path));
    QVERIFY(store->save());
    QVERIFY(store->load());
}

void TestCollectionProfileStore::upsertReplacesFirstOrAppends()
{
    CollectionProfileStore *store = CollectionProfileStore::instance();
    CollectionProfile a = collectionFullProfile(1);
    a.id = u"dup"_s;
    CollectionProfile b = collectionFullProfile(2);
    b.id = u"dup"_s;
    QVERIFY(store->setProfiles({a, b}));
    QSignalSpy changed(store, &CollectionProfileStore::changed);

    CollectionProfile c = collectionFullProfile(3);
    c.id = u"dup"_s;
    store->upsertProfile(c);
    QCOMPARE(changed.count(), 1);
    QVERIFY(store->load());
    QCOMPARE(store->profiles().size(), 2);
    QCOMPARE(store->profiles().at(0).name, u"録画回収 3"_s);
    QCOMPARE(store->profiles().at(1).name, u"録画回収 2"_s);

    CollectionProfile d = collectionFullProfile(4);
    store->upsertProfile(d);
    QVERIFY(store->load());
    QCOMPARE(store->profiles().size(), 3);
    QCOMPARE(store->profiles().at(2).id, d.id);
}

void TestCollectionProfileStore::recordTimesKeepEditsMadeMeanwhile()
{
    CollectionProfileStore *store = CollectionProfileStore::instance();
    const CollectionProfile running = collectionFullProfile(1); // the run's copy
    QVERIFY(store->setProfiles({running, collectionFullProfile(2)}));

    // The user edits the profile while the run goes on.
    QList<CollectionProfile> edited = store->profiles();
    edited[0].name = u"編集後"_s;
    edited[0].mode = CollectionMode::Copy;
    edited[0].excludePatterns = {u"*.bak"_s};
    QVERIFY(store->setProfiles(edited));

    const QDateTime scan(QDate(2026, 12, 14), QTime(10, 0, 0), Qt::UTC);
    const QDateTime run(QDate(2026, 12, 14), QTime(10, 5, 0), Qt::UTC);
    QSignalSpy changed(store, &CollectionProfileStore::changed);
    QVERIFY(store->recordSuccessfulScan(running.id, scan));
    QVERIFY(store->recordSuccessfulRun(running.id, run));
    QCOMPARE(changed.count(), 2);

    QVERIFY(store->load());
    const CollectionProfile stored = store->profileById(running.id);
    QCOMPARE(stored.name, u"編集後"_s);
    QCOMPARE(stored.mode, CollectionMode::Copy);
    QCOMPARE(stored.excludePatterns, QStringList{u"*.bak"_s});
    QCOMPARE(stored.lastSuccessfulScan, scan);
    QCOMPARE(stored.lastSuccessfulRun, run);
    QCOMPARE(store->profiles().at(1).name, u"録画回収 2"_s);
    QCOMPARE(store->profiles().at(1).lastSuccessfulRun, collectionFullProfile(2).lastSuccessfulRun);
}

void TestCollectionProfileStore::recordTimeDoesNotReviveRemovedProfile()
{
    CollectionProfileStore *store = CollectionProfileStore::instance();
    const CollectionProfile running = collectionFullProfile(1);
    const CollectionProfile other = collectionFullProfile(2);
    QVERIFY(store->setProfiles({running, other}));
    QVERIFY(store->setProfiles({other})); // removed while its run went on
    QVERIFY(!store->recordSuccessfulRun(running.id, QDateTime::currentDateTimeUtc()));
    QVERIFY(store->load());
    QCOMPARE(store->profiles().size(), 1);
    QCOMPARE(store->profiles().at(0).id, other.id);
}

PELMORA_TEST_MAIN(TestCollectionProfileStore)
#include "tst_collectionprofilestore.moc"
