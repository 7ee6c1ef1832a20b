#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "platform/NativePath.h"

#include <QMutex>
#include <QSet>
#include <QThread>

#include <sys/stat.h>

#include <atomic>
#include <functional>

namespace {
mode_t lanSettingsTestMode(const QString &path)
{
    struct stat st {};
    if (::lstat(NativePath::encode(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QVariant lanSettingsTestRead(const QString &reader)
{
    if (reader == QLatin1String("port"))
        return int(LanSettings::port());
    if (reader == QLatin1String("chunkBytes"))
        return LanSettings::chunkBytes();
    if (reader == QLatin1String("isEnabled"))
        return LanSettings::isEnabled();
    if (reader == QLatin1String("deviceName"))
        return LanSettings::deviceName();
    if (reader == QLatin1String("lastReceiveDirectory"))
        return LanSettings::lastReceiveDirectory();
    if (reader == QLatin1String("notifyRemoteActivity"))
        return LanSettings::notifyRemoteActivity();
    if (reader == QLatin1String("discoveryEnabled"))
        return LanSettings::discoveryEnabled();
    if (reader == QLatin1String("verifyHash"))
        return LanSettings::verifyHash();
    if (reader == QLatin1String("introShown"))
        return LanSettings::introShown();
    return QVariant();
}
} // namespace

class TestLanSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storedValues_data();
    void storedValues();
    void setters_data();
    void setters();
    void twoProfilesKeepApart();
    void blankProfileIsNoProfile();
    void nameChain();
    void threadIdentityIsThreadOwn();
    void firstIdOnceForTwoThreads();
    void networkFolderIsPrivate();
    void hostileProfileStaysInProfiles();
};

void TestLanSettings::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("lan"));
    AppSettingsStore::reload();
    LanSettings::setHostNameSourceForTesting([] { return QStringLiteral("host-from-system"); });
}

void TestLanSettings::cleanup()
{
    LanSettings::setRuntimeOverrides({});
    LanSettings::setThreadLocalIdentity(QString(), QString());
    LanSettings::setHostNameSourceForTesting({});
}

void TestLanSettings::storedValues_data()
{
    QTest::addColumn<int>("overridePort");
    QTest::addColumn<bool>("overrideEnabled");
    QTest::addColumn<QString>("overrideName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QVariant>("expected");
    const QString none;
    const QVariant absent;
    QTest::newRow("port: nothing given") << -1 << false << none << "network/lanTransferPort" << absent << "port" << QVariant(45820);
    QTest::newRow("port: stored") << -1 << false << none << "network/lanTransferPort" << QVariant(50000) << "port" << QVariant(50000);
    QTest::newRow("port: override wins") << 46000 << false << none << "network/lanTransferPort" << QVariant(50000) << "port" << QVariant(46000);
    QTest::newRow("port: override 0 is absent") << 0 << false << none << "network/lanTransferPort" << QVariant(50000) << "port" << QVariant(50000);
    QTest::newRow("port: override -1 is absent") << -1 << false << none << "network/lanTransferPort" << QVariant(50001) << "port" << QVariant(50001);
    QTest::newRow("port: override out of range") << 70000 << false << none << "network/lanTransferPort" << absent << "port" << QVariant(45820);
    QTest::newRow("port: stored 0") << -1 << false << none << "network/lanTransferPort" << QVariant(0) << "port" << QVariant(45820);
    QTest::newRow("port: stored negative") << -1 << false << none << "network/lanTransferPort" << QVariant(-5) << "port" << QVariant(45820);
    QTest::newRow("port: stored too large") << -1 << false << none << "network/lanTransferPort" << QVariant(99999) << "port" << QVariant(45820);
    QTest::newRow("port: stored text") << -1 << false << none << "network/lanTransferPort" << QVariant(QStringLiteral("abc")) << "port" << QVariant(45820);
    QTest::newRow("chunk: default") << -1 << false << none << "network/lanChunkBytes" << absent << "chunkBytes" << QVariant(4194304);
    QTest::newRow("chunk: 100 clamps up") << -1 << false << none << "network/lanChunkBytes" << QVariant(100) << "chunkBytes" << QVariant(1048576);
    QTest::newRow("chunk: 20 MiB clamps down") << -1 << false << none << "network/lanChunkBytes" << QVariant(20 * 1024 * 1024) << "chunkBytes" << QVariant(8388608);
    QTest::newRow("chunk: inside kept") << -1 << false << none << "network/lanChunkBytes" << QVariant(2000000) << "chunkBytes" << QVariant(2000000);
    QTest::newRow("chunk: text reads as 0") << -1 << false << none << "network/lanChunkBytes" << QVariant(QStringLiteral("x")) << "chunkBytes" << QVariant(1048576);
    QTest::newRow("enabled: stored false") << -1 << false << none << "network/lanTransferEnabled" << QVariant(false) << "isEnabled" << QVariant(false);
    QTest::newRow("enabled: stored true") << -1 << false << none << "network/lanTransferEnabled" << QVariant(true) << "isEnabled" << QVariant(true);
    QTest::newRow("enabled: override beats stored false") << -1 << true << none << "network/lanTransferEnabled" << QVariant(false) << "isEnabled" << QVariant(true);
    QTest::newRow("name: stored trimmed") << -1 << false << none << "network/deviceName" << QVariant(QStringLiteral("  書斎PC ")) << "deviceName" << QVariant(QStringLiteral("書斎PC"));
    QTest::newRow("name: override beats stored") << -1 << false << QStringLiteral(" テストPC ") << "network/deviceName" << QVariant(QStringLiteral("stored")) << "deviceName" << QVariant(QStringLiteral("テストPC"));
    QTest::newRow("name: blank override falls through") << -1 << false << QStringLiteral("   ") << "network/deviceName" << QVariant(QStringLiteral("stored")) << "deviceName" << QVariant(QStringLiteral("stored"));
    QTest::newRow("name: blank stored falls to host") << -1 << false << none << "network/deviceName" << QVariant(QStringLiteral("  ")) << "deviceName" << QVariant(QStringLiteral("host-from-system"));
    QTest::newRow("receive folder: blank gives default") << -1 << false << none << "network/lastReceiveDirectory" << QVariant(QStringLiteral("   ")) << "lastReceiveDirectory" << QVariant(QStringLiteral("<default>"));
    QTest::newRow("receive folder: stored trimmed") << -1 << false << none << "network/lastReceiveDirectory" << QVariant(QStringLiteral(" /srv/in ")) << "lastReceiveDirectory" << QVariant(QStringLiteral("/srv/in"));
    QTest::newRow("notify: default on") << -1 << false << none << "network/notifyRemoteActivity" << absent << "notifyRemoteActivity" << QVariant(true);
    QTest::newRow("discovery: default off") << -1 << false << none << "network/lanDiscoveryEnabled" << absent << "discoveryEnabled" << QVariant(false);
    QTest::newRow("hash: stored on") << -1 << false << none << "network/verifyHash" << QVariant(true) << "verifyHash" << QVariant(true);
    QTest::newRow("intro: default off") << -1 << false << none << "network/lanTransferIntroShown" << absent << "introShown" << QVariant(false);
}

void TestLanSettings::storedValues()
{
    QFETCH(int, overridePort);
    QFETCH(bool, overrideEnabled);
    QFETCH(QString, overrideName);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, reader);
    QFETCH(QVariant, expected);
    if (stored.isValid())
        AppSettingsStore::setValue(key, stored);
    LanSettings::RuntimeOverrides o;
    o.port = overridePort;
    o.enabled = overrideEnabled;
    o.deviceName = overrideName;
    LanSettings::setRuntimeOverrides(o);
    if (expected == QVariant(QStringLiteral("<default>")))
        expected = LanSettings::defaultReceiveDirectory();
    QCOMPARE(lanSettingsTestRead(reader), expected);
    // Reading never writes back.
    QCOMPARE(AppSettingsStore::value(key), stored.isValid() ? stored : QVariant());
}

void TestLanSettings::setters_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<QVariant>("storedValue");
    QTest::newRow("port 0 stores the default") << "network/lanTransferPort" << QVariant(0) << QVariant(45820);
    QTest::newRow("port kept") << "network/lanTransferPort" << QVariant(50123) << QVariant(50123);
    QTest::newRow("chunk clamped up") << "network/lanChunkBytes" << QVariant(5) << QVariant(1048576);
    QTest::newRow("chunk clamped down") << "network/lanChunkBytes" << QVariant(1 << 30) << QVariant(8388608);
    QTest::newRow("name trimmed") << "network/deviceName" << QVariant(QStringLiteral(" 居間 ")) << QVariant(QStringLiteral("居間"));
    QTest::newRow("receive folder trimmed") << "network/lastReceiveDirectory" << QVariant(QStringLiteral(" /srv/a\\b ")) << QVariant(QStringLiteral("/srv/a\\b"));
    QTest::newRow("intro flag") << "network/lanTransferIntroShown" << QVariant(true) << QVariant(true);
    QTest::newRow("enabled") << "network/lanTransferEnabled" << QVariant(true) << QVariant(true);
}

void TestLanSettings::setters()
{
    QFETCH(QString, key);
    QFETCH(QVariant, given);
    QFETCH(QVariant, storedValue);
    if (key.endsWith(QLatin1String("Port")))
        LanSettings::setPort(quint16(given.toInt()));
    else if (key.endsWith(QLatin1String("ChunkBytes")))
        LanSettings::setChunkBytes(given.toInt());
    else if (key.endsWith(QLatin1String("deviceName")))
        LanSettings::setDeviceName(given.toString());
    else if (key.endsWith(QLatin1String("lastReceiveDirectory")))
        LanSettings::setLastReceiveDirectory(given.toString());
    else if (key.endsWith(QLatin1String("IntroShown")))
        LanSettings::setIntroShown(given.toBool());
    else
        LanSettings::setEnabled(given.toBool());
    QCOMPARE(AppSettingsStore::value(key).toString(), storedValue.toString());
    // Setters save at once: a fresh read of the file sees the value.
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(key).toString(), storedValue.toString());
}

void TestLanSettings::twoProfilesKeepApart()
{
    auto useProfile = [](const QString &suffix) {
        LanSettings::RuntimeOverrides o;
        o.profileSuffix = suffix;
        LanSettings::setRuntimeOverrides(o);
    };
    useProfile(QStringLiteral("a"));
    const QString idA = LanSettings::deviceId();
    LanSettings::setDeviceName(QStringLiteral("PC-A"));
    LanSettings::setPort(46001);
    LanSettings::setEnabled(true);
    LanSettings::setIntroShown(true);
    const QString peersA = LanSettings::peersFilePath();

    useProfile(QStringLiteral(" b "));
    QCOMPARE(LanSettings::profileSuffix(), QStringLiteral("b"));
    const QString idB = LanSettings::deviceId();
    QVERIFY(idA != idB);
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("host-from-system"));
    QCOMPARE(int(LanSettings::port()), 45820);
    QVERIFY(!LanSettings::isEnabled());
    QVERIFY(LanSettings::introShown()); // the one shared key
    LanSettings::setDeviceName(QStringLiteral("PC-B"));

    const QString network = QDir::cleanPath(AppDataPaths::dataDirectory()) + QStringLiteral("/network");
    QCOMPARE(peersA, network + QStringLiteral("/profiles/a/peers.json"));
    QCOMPARE(LanSettings::networkDirectory(), network + QStringLiteral("/profiles/b"));
    const QStringList files = {LanSettings::peersFilePath(),       LanSettings::secretsFilePath(),
                               LanSettings::historyFilePath(),     LanSettings::securityLogFilePath(),
                               LanSettings::activityLogFilePath(), LanSettings::sharesFilePath()};
    const QStringList names = {QStringLiteral("peers.json"),   QStringLiteral("secrets.dpapi.json"),
                               QStringLiteral("history.json"), QStringLiteral("security.log"),
                               QStringLiteral("activity.log"), QStringLiteral("shares.json")};
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(files.at(i), network + QStringLiteral("/profiles/b/") + names.at(i));

    useProfile(QStringLiteral("a"));
    QCOMPARE(LanSettings::deviceId(), idA);
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("PC-A"));
    QCOMPARE(int(LanSettings::port()), 46001);
    QVERIFY(LanSettings::isEnabled());

    // Everything came from the file: a fresh read keeps both profiles apart.
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("network/deviceId/a")).toString(), idA);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("network/deviceId/b")).toString(), idB);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("network/deviceName/b")).toString(), QStringLiteral("PC-B"));
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("network/deviceId")));
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("network/lanTransferIntroShown/a")));
}

void TestLanSettings::blankProfileIsNoProfile()
{
    LanSettings::RuntimeOverrides o;
    o.profileSuffix = QStringLiteral("   ");
    LanSettings::setRuntimeOverrides(o);
    LanSettings::setPort(47000);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("network/lanTransferPort")).toInt(), 47000);
    QCOMPARE(LanSettings::networkDirectory(), QDir::cleanPath(AppDataPaths::dataDirectory()) + QStringLiteral("/network"));
}

void TestLanSettings::nameChain()
{
    // Thread, override, stored, host name, then the fixed word.
    LanSettings::setThreadLocalIdentity(QString(), QStringLiteral(" 自分 "));
    LanSettings::RuntimeOverrides o;
    o.deviceName = QStringLiteral("override");
    LanSettings::setRuntimeOverrides(o);
    LanSettings::setDeviceName(QStringLiteral("stored"));
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("自分"));
    LanSettings::setThreadLocalIdentity(QString(), QStringLiteral("  "));
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("override"));
    LanSettings::setRuntimeOverrides({});
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("stored"));
    LanSettings::setDeviceName(QString());
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("host-from-system"));
    LanSettings::setHostNameSourceForTesting([] { return QStringLiteral("  "); });
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("Pelmora"));
    // COMPUTERNAME means nothing on Linux.
    qputenv("COMPUTERNAME", "WINDOWS-NAME");
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("Pelmora"));
    qunsetenv("COMPUTERNAME");
    // The system's own host name is used by default.
    LanSettings::setHostNameSourceForTesting({});
    QVERIFY(!LanSettings::deviceName().isEmpty());
}

void TestLanSettings::threadIdentityIsThreadOwn()
{
    LanSettings::setDeviceName(QStringLiteral("stored"));
    const QString storedId = LanSettings::deviceId();
    QString seenId;
    QString seenName;
    QString otherId;
    QString otherName;
    QThread *own = QThread::create([&] {
        LanSettings::setThreadLocalIdentity(QStringLiteral(" own-id "), QStringLiteral("own name"));
        seenId = LanSettings::deviceId();
        seenName = LanSettings::deviceName();
    });
    QThread *other = QThread::create([&] {
        otherId = LanSettings::deviceId();
        otherName = LanSettings::deviceName();
    });
    own->start();
    QVERIFY(own->wait(30000));
    other->start();
    QVERIFY(other->wait(30000));
    delete own;
    delete other;
    QCOMPARE(seenId, QStringLiteral("own-id"));
    QCOMPARE(seenName, QStringLiteral("own name"));
    QCOMPARE(otherId, storedId);
    QCOMPARE(otherName, QStringLiteral("stored"));
    QCOMPARE(LanSettings::deviceId(), storedId);
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("stored"));
}

void TestLanSettings::firstIdOnceForTwoThreads()
{
    for (int round = 0; round < 20; ++round) {
        AppSettingsStore::remove(QStringLiteral("network/deviceId"));
        std::atomic<int> ready{0};
        QString ids[4];
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads.append(QThread::create([&, t] {
                ++ready;
                while (ready.load() < 4) {
                }
                ids[t] = LanSettings::deviceId();
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
        QVERIFY(!ids[0].isEmpty());
        for (const QString &id : ids)
            QCOMPARE(id, ids[0]);
        QCOMPARE(AppSettingsStore::value(QStringLiteral("network/deviceId")).toString(), ids[0]);
        QVERIFY(!ids[0].contains(QLatin1Char('{')));
        QCOMPARE(ids[0], ids[0].toLower());
    }
    // A stored id is never rewritten, not even to trim it.
    AppSettingsStore::setValue(QStringLiteral("network/deviceId"), QStringLiteral(" kept-id "));
    QCOMPARE(LanSettings::deviceId(), QStringLiteral("kept-id"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("network/deviceId")).toString(), QStringLiteral(" kept-id "));
}

void TestLanSettings::networkFolderIsPrivate()
{
    const QString dir = LanSettings::networkDirectory();
    QCOMPARE(lanSettingsTestMode(dir), mode_t(0700));
    // An existing folder made too open is tightened on the next call.
    QVERIFY(::chmod(NativePath::encode(dir).constData(), 0755) == 0);
    LanSettings::secretsFilePath();
    QCOMPARE(lanSettingsTestMode(dir), mode_t(0700));

    LanSettings::RuntimeOverrides o;
    o.profileSuffix = QStringLiteral("p1");
    LanSettings::setRuntimeOverrides(o);
    const QString profileDir = LanSettings::networkDirectory();
    QCOMPARE(lanSettingsTestMode(profileDir), mode_t(0700));
    QCOMPARE(lanSettingsTestMode(dir + QStringLiteral("/profiles")), mode_t(0700));
}

void TestLanSettings::hostileProfileStaysInProfiles()
{
    const QString network = QDir::cleanPath(AppDataPaths::dataDirectory()) + QStringLiteral("/network");
    for (const QString &suffix : {QStringLiteral(".."), QStringLiteral("../../x"), QStringLiteral("a/b"), QStringLiteral(".")}) {
        LanSettings::RuntimeOverrides o;
        o.profileSuffix = suffix;
        LanSettings::setRuntimeOverrides(o);
        const QString dir = LanSettings::networkDirectory();
        QVERIFY2(dir.startsWith(network + QStringLiteral("/profiles/")), qPrintable(dir));
        QCOMPARE(dir.count(QLatin1Char('/')), (network + QStringLiteral("/profiles/x")).count(QLatin1Char('/')));
        QVERIFY(QDir::cleanPath(dir) == dir);
    }
}

PELMORA_TEST_MAIN(TestLanSettings)
#include "tst_lansettings.moc"
