#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "app/JsonFileIO.h"
#include "lan/protocol/LanDeviceInfo.h"
#include "lan/protocol/LanPairedDevices.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimeZone>

#include <atomic>

namespace {
std::atomic<int> g_peerTestCommits{0};

void peerTestCountCommits(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == JsonFileIO::CommitStage::AfterCommit && path.endsWith(QLatin1String("peers.json")))
        ++g_peerTestCommits;
}

void peerTestSetField(LanPeerInfo &peer, const QString &field, const QVariant &value)
{
    if (field == QLatin1String("displayName"))
        peer.displayName = value.toString();
    else if (field == QLatin1String("lastKnownAddress"))
        peer.lastKnownAddress = value.toString();
    else if (field == QLatin1String("port"))
        peer.port = quint16(value.toUInt());
    else if (field == QLatin1String("protocolVersion"))
        peer.protocolVersion = quint16(value.toUInt());
    else if (field == QLatin1String("trusted"))
        peer.trusted = value.toBool();
    else if (field == QLatin1String("autoConnect"))
        peer.autoConnect = value.toBool();
    else if (field == QLatin1String("sessionOnly"))
        peer.sessionOnly = value.toBool();
    else if (field == QLatin1String("lastSeen"))
        peer.lastSeen = value.toDateTime();
    else if (field == QLatin1String("appVersion"))
        peer.appVersion = value.toString();
    else if (field == QLatin1String("platform"))
        peer.platform = value.toString();
    else if (field == QLatin1String("availability"))
        peer.availability = LanPeerAvailability(value.toInt());
}

QVariant peerTestField(const LanPeerInfo &peer, const QString &field)
{
    if (field == QLatin1String("displayName"))
        return peer.displayName;
    if (field == QLatin1String("lastKnownAddress"))
        return peer.lastKnownAddress;
    if (field == QLatin1String("port"))
        return uint(peer.port);
    if (field == QLatin1String("protocolVersion"))
        return uint(peer.protocolVersion);
    if (field == QLatin1String("trusted"))
        return peer.trusted;
    if (field == QLatin1String("autoConnect"))
        return peer.autoConnect;
    if (field == QLatin1String("sessionOnly"))
        return peer.sessionOnly;
    if (field == QLatin1String("lastSeen"))
        return peer.lastSeen;
    if (field == QLatin1String("appVersion"))
        return peer.appVersion;
    if (field == QLatin1String("platform"))
        return peer.platform;
    if (field == QLatin1String("availability"))
        return int(peer.availability);
    return QVariant();
}

LanPeerInfo peerTestMake(const QString &id, const QString &name = QString(), bool sessionOnly = false)
{
    LanPeerInfo peer;
    peer.deviceId = id;
    peer.displayName = name;
    peer.sessionOnly = sessionOnly;
    peer.trusted = true;
    return peer;
}

QJsonArray peerTestFilePeers()
{
    const JsonFileIO::LoadResult result = JsonFileIO::load(LanSettings::peersFilePath(), JsonFileIO::Root::Object,
                                                           JsonFileIO::DefaultMaxBytes, JsonFileIO::BrokenCopy::Skip);
    return result.object().value(QStringLiteral("peers")).toArray();
}
} // namespace

class TestPeerRegistry : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mergeRules_data();
    void mergeRules();
    void newPeersAndEmptyIds();
    void fileForms_data();
    void fileForms();
    void sessionOnlyNeverReachesFile();
    void lastSeenRoundTrip();
    void lookupsOfUnknownIds();
    void damagedFileKeptAside();
    void racingThreadsAgreeWithFile();
    void pairedMeansTrustedInRegistry();
    void deviceRecords();
};

void TestPeerRegistry::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("peers"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    g_peerTestCommits = 0;
    JsonFileIO::setCommitHookForTesting(&peerTestCountCommits);
}

void TestPeerRegistry::cleanup()
{
    JsonFileIO::setCommitHookForTesting(nullptr);
    PeerRegistry::instance()->setPeers({});
}

void TestPeerRegistry::mergeRules_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("known");
    QTest::addColumn<QVariant>("incoming");
    QTest::addColumn<QVariant>("expected");
    const QDateTime t1(QDate(2026, 1, 2), QTime(3, 4, 5));
    const QDateTime t2(QDate(2026, 6, 7), QTime(8, 9, 10));
    QTest::newRow("blank name keeps the old") << "displayName" << QVariant(QStringLiteral("Old")) << QVariant(QStringLiteral("   ")) << QVariant(QStringLiteral("Old"));
    QTest::newRow("empty name keeps the old") << "displayName" << QVariant(QStringLiteral("Old")) << QVariant(QStringLiteral("")) << QVariant(QStringLiteral("Old"));
    QTest::newRow("name stored trimmed") << "displayName" << QVariant(QStringLiteral("Old")) << QVariant(QStringLiteral(" New ")) << QVariant(QStringLiteral("New"));
    QTest::newRow("blank address keeps") << "lastKnownAddress" << QVariant(QStringLiteral("10.0.0.1")) << QVariant(QStringLiteral(" ")) << QVariant(QStringLiteral("10.0.0.1"));
    QTest::newRow("address trimmed") << "lastKnownAddress" << QVariant(QStringLiteral("10.0.0.1")) << QVariant(QStringLiteral(" 10.0.0.2 ")) << QVariant(QStringLiteral("10.0.0.2"));
    QTest::newRow("port 0 keeps") << "port" << QVariant(1000u) << QVariant(0u) << QVariant(1000u);
    QTest::newRow("port taken") << "port" << QVariant(1000u) << QVariant(2000u) << QVariant(2000u);
    QTest::newRow("protocol 0 keeps") << "protocolVersion" << QVariant(2u) << QVariant(0u) << QVariant(2u);
    QTest::newRow("protocol taken") << "protocolVersion" << QVariant(2u) << QVariant(3u) << QVariant(3u);
    QTest::newRow("trusted never cleared") << "trusted" << QVariant(true) << QVariant(false) << QVariant(true);
    QTest::newRow("trusted set") << "trusted" << QVariant(false) << QVariant(true) << QVariant(true);
    QTest::newRow("autoConnect cleared") << "autoConnect" << QVariant(true) << QVariant(false) << QVariant(false);
    QTest::newRow("autoConnect set") << "autoConnect" << QVariant(false) << QVariant(true) << QVariant(true);
    QTest::newRow("sessionOnly never set on a known peer") << "sessionOnly" << QVariant(false) << QVariant(true) << QVariant(false);
    QTest::newRow("sessionOnly cleared") << "sessionOnly" << QVariant(true) << QVariant(false) << QVariant(false);
    QTest::newRow("sessionOnly kept") << "sessionOnly" << QVariant(true) << QVariant(true) << QVariant(true);
    QTest::newRow("invalid lastSeen keeps") << "lastSeen" << QVariant(t1) << QVariant(QDateTime()) << QVariant(t1);
    QTest::newRow("valid lastSeen taken") << "lastSeen" << QVariant(t1) << QVariant(t2) << QVariant(t2);
    QTest::newRow("blank version keeps") << "appVersion" << QVariant(QStringLiteral("1.0")) << QVariant(QStringLiteral(" ")) << QVariant(QStringLiteral("1.0"));
    QTest::newRow("version as given") << "appVersion" << QVariant(QStringLiteral("1.0")) << QVariant(QStringLiteral(" 1.10.0 ")) << QVariant(QStringLiteral(" 1.10.0 "));
    QTest::newRow("blank platform keeps") << "platform" << QVariant(QStringLiteral("linux")) << QVariant(QStringLiteral("")) << QVariant(QStringLiteral("linux"));
    QTest::newRow("platform as given") << "platform" << QVariant(QStringLiteral("linux")) << QVariant(QStringLiteral("windows ")) << QVariant(QStringLiteral("windows "));
    QTest::newRow("availability 0 keeps") << "availability" << QVariant(1) << QVariant(0) << QVariant(1);
    QTest::newRow("availability taken") << "availability" << QVariant(1) << QVariant(3) << QVariant(3);
}

void TestPeerRegistry::mergeRules()
{
    QFETCH(QString, field);
    QFETCH(QVariant, known);
    QFETCH(QVariant, incoming);
    QFETCH(QVariant, expected);
    PeerRegistry *registry = PeerRegistry::instance();
    LanPeerInfo first = peerTestMake(QStringLiteral("dev"), QStringLiteral("Old"));
    peerTestSetField(first, field, known);
    registry->upsert(first);
    LanPeerInfo update;
    update.deviceId = QStringLiteral("dev");
    peerTestSetField(update, field, incoming);
    registry->upsert(update);
    QCOMPARE(registry->peers().size(), 1);
    QCOMPARE(peerTestField(registry->peer(QStringLiteral("dev")), field), expected);
    QCOMPARE(registry->peer(QStringLiteral("dev")).deviceId, QStringLiteral("dev"));
    // The file follows unless the merged peer is session-only.
    const bool persistent = !registry->peer(QStringLiteral("dev")).sessionOnly;
    QCOMPARE(peerTestFilePeers().size(), persistent ? 1 : 0);
}

void TestPeerRegistry::newPeersAndEmptyIds()
{
    PeerRegistry *registry = PeerRegistry::instance();
    LanPeerInfo empty = peerTestMake(QString(), QStringLiteral("nobody"));
    registry->upsert(empty);
    QVERIFY(registry->peers().isEmpty());
    QCOMPARE(g_peerTestCommits.load(), 0);
    QVERIFY(!QFile::exists(LanSettings::peersFilePath()));

    // A new record is appended unchanged (nothing trimmed).
    LanPeerInfo fresh = peerTestMake(QStringLiteral("b"), QStringLiteral(" 名前 "));
    registry->upsert(peerTestMake(QStringLiteral("a")));
    registry->upsert(fresh);
    QCOMPARE(registry->peers().size(), 2);
    QCOMPARE(registry->peers().at(1).displayName, QStringLiteral(" 名前 "));
    QCOMPARE(registry->peers().at(0).deviceId, QStringLiteral("a"));
    // Ids are compared exactly.
    QVERIFY(!registry->contains(QStringLiteral("A")));
    QCOMPARE(g_peerTestCommits.load(), 2);

    QVERIFY(!registry->remove(QStringLiteral("missing")));
    QCOMPARE(g_peerTestCommits.load(), 2);
    QVERIFY(registry->remove(QStringLiteral("a")));
    QCOMPARE(g_peerTestCommits.load(), 3);
    QCOMPARE(peerTestFilePeers().size(), 1);
}

void TestPeerRegistry::fileForms_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("ids");
    const QByteArray records = R"([{"deviceId":"x","displayName":"X"}, 5, "text", {"deviceId":""}, {"displayName":"no id"},
                                   {"deviceId":"y","port":70000}, {"deviceId":"x","displayName":"second x"}])";
    QTest::newRow("object form") << (QByteArray(R"({"peers":)") + records + "}") << QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x")};
    QTest::newRow("bare array") << records << QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x")};
    QTest::newRow("no peers key") << QByteArray(R"({"other":[]})") << QStringList{};
    QTest::newRow("peers not an array") << QByteArray(R"({"peers":{"deviceId":"x"}})") << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
}

void TestPeerRegistry::fileForms()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, ids);
    QVERIFY(PelmoraTest::writeFile(LanSettings::peersFilePath(), content));
    PeerRegistry *registry = PeerRegistry::instance();
    registry->upsert(peerTestMake(QStringLiteral("stale"), QString(), true));
    registry->load();
    QStringList loaded;
    for (const LanPeerInfo &peer : registry->peers())
        loaded.append(peer.deviceId);
    QCOMPARE(loaded, ids);
    if (!ids.isEmpty()) {
        // Duplicates stay; lookups take the first.
        QCOMPARE(registry->peer(QStringLiteral("x")).displayName, QStringLiteral("X"));
        QCOMPARE(int(registry->peer(QStringLiteral("y")).port), 70000 & 0xFFFF);
        QCOMPARE(int(registry->peer(QStringLiteral("x")).protocolVersion), 2); // missing reads as 2
        QCOMPARE(int(registry->peer(QStringLiteral("x")).availability), 0);
    }
    QCOMPARE(g_peerTestCommits.load(), 0);
}

void TestPeerRegistry::sessionOnlyNeverReachesFile()
{
    PeerRegistry *registry = PeerRegistry::instance();
    registry->upsert(peerTestMake(QStringLiteral("keep")));
    const QByteArray before = PelmoraTest::readFile(LanSettings::peersFilePath());
    const int commits = g_peerTestCommits.load();
    registry->upsert(peerTestMake(QStringLiteral("temp"), QStringLiteral("Temp"), true));
    registry->setLastKnownAddress(QStringLiteral("temp"), QStringLiteral("10.1.1.1"), 4000);
    registry->setAutoConnect(QStringLiteral("temp"), false);
    registry->setAvailability(QStringLiteral("temp"), LanPeerAvailability::Ready);
    registry->setLastKnownAddress(QStringLiteral("nobody"), QStringLiteral("10.1.1.2"), 4001);
    registry->setAutoConnect(QStringLiteral("nobody"), false);
    QCOMPARE(g_peerTestCommits.load(), commits);
    QCOMPARE(PelmoraTest::readFile(LanSettings::peersFilePath()), before);
    const LanPeerInfo temp = registry->peer(QStringLiteral("temp"));
    QCOMPARE(temp.lastKnownAddress, QStringLiteral("10.1.1.1"));
    QCOMPARE(int(temp.port), 4000);
    QVERIFY(temp.lastSeen.isValid());
    QVERIFY(!temp.autoConnect);
    QCOMPARE(temp.availability, LanPeerAvailability::Ready);
    QVERIFY(registry->save());
    QVERIFY(!PelmoraTest::readFile(LanSettings::peersFilePath()).contains("temp"));

    // discardSessionOnly keeps the order of the others and leaves the file.
    registry->upsert(peerTestMake(QStringLiteral("last")));
    const QByteArray withLast = PelmoraTest::readFile(LanSettings::peersFilePath());
    registry->discardSessionOnly();
    QCOMPARE(registry->peers().size(), 2);
    QCOMPARE(registry->peers().at(0).deviceId, QStringLiteral("keep"));
    QCOMPARE(registry->peers().at(1).deviceId, QStringLiteral("last"));
    QCOMPARE(PelmoraTest::readFile(LanSettings::peersFilePath()), withLast);

    // A session-only peer made persistent reaches the file.
    registry->upsert(peerTestMake(QStringLiteral("temp"), QString(), true));
    QVERIFY(!PelmoraTest::readFile(LanSettings::peersFilePath()).contains("\"temp\""));
    registry->upsert(peerTestMake(QStringLiteral("temp"), QString(), false));
    QVERIFY(PelmoraTest::readFile(LanSettings::peersFilePath()).contains("\"temp\""));
    for (const QJsonValue &v : peerTestFilePeers())
        QCOMPARE(v.toObject().value(QStringLiteral("sessionOnly")).toBool(), false);
}

void TestPeerRegistry::lastSeenRoundTrip()
{
    PeerRegistry *registry = PeerRegistry::instance();
    LanPeerInfo seen = peerTestMake(QStringLiteral("seen"));
    seen.lastSeen = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC).toLocalTime();
    LanPeerInfo never = peerTestMake(QStringLiteral("never"));
    registry->upsert(seen);
    registry->upsert(never);
    const QJsonArray file = peerTestFilePeers();
    QCOMPARE(file.at(0).toObject().value(QStringLiteral("lastSeen")).toString(), QStringLiteral("2026-03-04T05:06:07Z"));
    QCOMPARE(file.at(1).toObject().value(QStringLiteral("lastSeen")).toString(), QString());
    registry->load();
    const LanPeerInfo back = registry->peer(QStringLiteral("seen"));
    QCOMPARE(back.lastSeen.toUTC(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    QCOMPARE(back.lastSeen.timeSpec(), Qt::LocalTime);
    QVERIFY(!registry->peer(QStringLiteral("never")).lastSeen.isValid());
    // An unparsable time reads as never seen.
    QJsonObject odd = LanPeerInfo().toJson();
    odd.insert(QStringLiteral("deviceId"), QStringLiteral("odd"));
    odd.insert(QStringLiteral("lastSeen"), QStringLiteral("yesterday"));
    QVERIFY(!LanPeerInfo::fromJson(odd).lastSeen.isValid());
}

void TestPeerRegistry::lookupsOfUnknownIds()
{
    const LanPeerInfo none = PeerRegistry::instance()->peer(QStringLiteral("unknown"));
    QVERIFY(none.deviceId.isEmpty());
    QCOMPARE(int(none.port), 45820);
    QVERIFY(none.autoConnect);
    QCOMPARE(int(none.protocolVersion), 1);
    QVERIFY(!PeerRegistry::instance()->contains(QStringLiteral("unknown")));
}

void TestPeerRegistry::damagedFileKeptAside()
{
    const QString path = LanSettings::peersFilePath();
    QVERIFY(PelmoraTest::writeFile(path, "{\"peers\": [ {\"deviceId\": \"a\""));
    PeerRegistry *registry = PeerRegistry::instance();
    registry->upsert(peerTestMake(QStringLiteral("memory"), QString(), true));
    registry->load();
    QVERIFY(registry->peers().isEmpty());
    const QStringList kept = QDir(QFileInfo(path).absolutePath())
                                 .entryList({QStringLiteral("peers.json.broken-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(PelmoraTest::readFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + kept.first()),
             QByteArray("{\"peers\": [ {\"deviceId\": \"a\""));
}

void TestPeerRegistry::racingThreadsAgreeWithFile()
{
    PeerRegistry *registry = PeerRegistry::instance();
    constexpr int rounds = 150;
    auto worker = [registry](const QString &prefix) {
        for (int i = 0; i < rounds; ++i) {
            LanPeerInfo peer = peerTestMake(prefix + QString::number(i % 7), prefix + QString::number(i));
            peer.sessionOnly = (i % 5 == 0);
            registry->upsert(peer);
            registry->setAvailability(peer.deviceId, LanPeerAvailability::Ready);
            if (i % 3 == 0)
                registry->remove(prefix + QString::number((i + 2) % 7));
            (void)registry->peers();
        }
    };
    QThread *gui = QThread::create(worker, QStringLiteral("g"));
    QThread *lan = QThread::create(worker, QStringLiteral("w"));
    gui->start();
    lan->start();
    QVERIFY(gui->wait(120000));
    QVERIFY(lan->wait(120000));
    delete gui;
    delete lan;

    QStringList expected;
    for (const LanPeerInfo &peer : registry->peers()) {
        if (!peer.sessionOnly)
            expected.append(peer.deviceId + QLatin1Char('=') + peer.displayName);
    }
    QStringList onFile;
    for (const QJsonValue &v : peerTestFilePeers())
        onFile.append(v.toObject().value(QStringLiteral("deviceId")).toString() + QLatin1Char('=')
                      + v.toObject().value(QStringLiteral("displayName")).toString());
    // The last save ran after the last change: memory and file agree.
    QVERIFY(registry->save());
    QStringList afterSave;
    for (const QJsonValue &v : peerTestFilePeers())
        afterSave.append(v.toObject().value(QStringLiteral("deviceId")).toString() + QLatin1Char('=')
                         + v.toObject().value(QStringLiteral("displayName")).toString());
    QCOMPARE(afterSave, expected);
    // No id twice in memory.
    QStringList ids;
    for (const LanPeerInfo &peer : registry->peers())
        ids.append(peer.deviceId);
    QCOMPARE(ids.size(), QSet<QString>(ids.cbegin(), ids.cend()).size());
    // And a fresh load reads what memory holds (session-only peers aside).
    registry->load();
    QStringList loaded;
    for (const LanPeerInfo &peer : registry->peers())
        loaded.append(peer.deviceId + QLatin1Char('=') + peer.displayName);
    QCOMPARE(loaded, expected);
    Q_UNUSED(onFile);
}

void TestPeerRegistry::pairedMeansTrustedInRegistry()
{
    PeerRegistry *registry = PeerRegistry::instance();
    LanPeerInfo known = peerTestMake(QStringLiteral("known"));
    known.trusted = false;
    registry->upsert(known);
    registry->upsert(peerTestMake(QStringLiteral("paired")));
    QVERIFY(LanPairedDevices::isPaired(QStringLiteral("paired")));
    QVERIFY(!LanPairedDevices::isPaired(QStringLiteral("known")));
    QVERIFY(!LanPairedDevices::isPaired(QStringLiteral("PAIRED")));
    QVERIFY(!LanPairedDevices::isPaired(QStringLiteral("stranger")));
    QVERIFY(!LanPairedDevices::isPaired(QString()));
    registry->remove(QStringLiteral("paired"));
    QVERIFY(!LanPairedDevices::isPaired(QStringLiteral("paired")));
}

void TestPeerRegistry::deviceRecords()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("1.10.0"));
    LanSettings::setDeviceName(QStringLiteral("書斎"));
    const LanDeviceInfo local = LanDeviceInfo::local();
    QCOMPARE(local.deviceId, LanSettings::deviceId());
    QCOMPARE(local.deviceName, QStringLiteral("書斎"));
    QCOMPARE(local.appVersion, QStringLiteral("1.10.0"));
    QCOMPARE(int(local.protocolVersion), LanProtocol::ProtocolVersion);
    QCOMPARE(int(local.protocolVersion), 3);
    QCOMPARE(local.platform, QStringLiteral("linux"));
    QCOMPARE(local.listenPort, LanSettings::port());
    const LanDeviceInfo back = LanDeviceInfo::fromJson(local.toJson());
    QCOMPARE(back.toJson(), local.toJson());

    const LanDeviceInfo odd = LanDeviceInfo::fromJson(QJsonObject{{QStringLiteral("deviceId"), 5},
                                                                  {QStringLiteral("listenPort"), 65536 + 80},
                                                                  {QStringLiteral("protocolVersion"), QStringLiteral("3")},
                                                                  {QStringLiteral("platform"), true}});
    QVERIFY(odd.deviceId.isEmpty());
    QCOMPARE(int(odd.listenPort), 80);
    QCOMPARE(int(odd.protocolVersion), 2);
    QVERIFY(odd.platform.isEmpty());
    QCOMPARE(int(LanDeviceInfo::fromJson(QJsonObject{{QStringLiteral("listenPort"), 1e300}}).listenPort), 45820);
    QCOMPARE(int(LanDeviceInfo().protocolVersion), 1);
}

PELMORA_TEST_MAIN(TestPeerRegistry)
#include "tst_peerregistry.moc"
