#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "orchestration/DistributionDestinationHistory.h"
#include "reservations/TransferPreferences.h"

#include <QJsonDocument>
#include <QJsonObject>

class TestDistributionDestinationHistory : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void targetKey_data();
    void targetKey();
    void lastDestinationReads_data();
    void lastDestinationReads();
    void forTargetFallbacks_data();
    void forTargetFallbacks();
    void lanDestinationKeepsLocalFolder();
    void twoDevicesKeepTwoEntries();
    void invalidEndpointWritesNothing_data();
    void invalidEndpointWritesNothing();
    void damagedByTargetIsReplaced();
    void storedAsCompactTextInSettingsFile();
};

namespace {

QJsonObject byTargetObject()
{
    const QString text = AppSettingsStore::value(QStringLiteral("sort/lastDistributionDestinationByTarget")).toString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

void TestDistributionDestinationHistory::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("desthistory"));
    AppSettingsStore::reload();
}

void TestDistributionDestinationHistory::targetKey_data()
{
    QTest::addColumn<FileEndpointId>("endpoint");
    QTest::addColumn<QString>("expected");
    QTest::newRow("local") << FileEndpointId::local(QStringLiteral("/srv/tv")) << QStringLiteral("local");
    QTest::newRow("empty") << FileEndpointId() << QStringLiteral("local");
    QTest::newRow("lan") << FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("s"), QStringLiteral("a"))
                         << QStringLiteral("lan:dev1");
    QTest::newRow("lan id trimmed") << FileEndpointId::lan(QStringLiteral("  dev2 "), QStringLiteral("s"), QString())
                                    << QStringLiteral("lan:dev2");
}

void TestDistributionDestinationHistory::targetKey()
{
    QFETCH(FileEndpointId, endpoint);
    QFETCH(QString, expected);
    QCOMPARE(distributionDestinationTargetKey(endpoint), expected);
}

void TestDistributionDestinationHistory::lastDestinationReads_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("lastFolder");
    QTest::addColumn<FileEndpointId>("expected");
    const FileEndpointId tv = FileEndpointId::local(QStringLiteral("/srv/tv"));
    QTest::newRow("nothing") << QVariant() << QString() << FileEndpointId();
    QTest::newRow("plain path") << QVariant(QStringLiteral("/srv/tv")) << QString() << tv;
    QTest::newRow("local text") << QVariant(QStringLiteral("local:/srv/tv")) << QString() << tv;
    QTest::newRow("json text") << QVariant(QStringLiteral("{\"type\":\"local\",\"path\":\"/srv/tv\"}")) << QString() << tv;
    QTest::newRow("lan json")
        << QVariant(QStringLiteral("{\"type\":\"lan\",\"deviceId\":\"d\",\"shareId\":\"s\",\"path\":\"x\"}"))
        << QString() << FileEndpointId::lan(QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("x"));
    QTest::newRow("blank falls back to folder") << QVariant(QStringLiteral("  ")) << QStringLiteral("/srv/old")
                                                  << FileEndpointId::local(QStringLiteral("/srv/old"));
    QTest::newRow("nothing but folder") << QVariant() << QStringLiteral("/srv/old")
                                        << FileEndpointId::local(QStringLiteral("/srv/old"));
}

void TestDistributionDestinationHistory::lastDestinationReads()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, lastFolder);
    QFETCH(FileEndpointId, expected);
    if (stored.isValid())
        AppSettingsStore::setValue(QStringLiteral("sort/lastDistributionDestination"), stored);
    if (!lastFolder.isEmpty())
        persistFolderDistributionDefaults(lastFolder, TransferOperation::Copy);
    QCOMPARE(loadLastDistributionDestinationEndpoint(), expected);
}

void TestDistributionDestinationHistory::forTargetFallbacks_data()
{
    QTest::addColumn<QString>("byTarget");
    QTest::addColumn<QString>("targetKey");
    QTest::addColumn<FileEndpointId>("expected");
    const FileEndpointId last = FileEndpointId::local(QStringLiteral("/srv/last"));
    QTest::newRow("local entry") << QStringLiteral("{\"local\":{\"type\":\"local\",\"path\":\"/srv/a\"}}")
                                 << QStringLiteral("local") << FileEndpointId::local(QStringLiteral("/srv/a"));
    QTest::newRow("lan entry")
        << QStringLiteral("{\"lan:d\":{\"type\":\"lan\",\"deviceId\":\"d\",\"shareId\":\"s\",\"path\":\"p\"}}")
        << QStringLiteral("lan:d") << FileEndpointId::lan(QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("p"));
    QTest::newRow("local falls back") << QString() << QStringLiteral("local") << last;
    QTest::newRow("damaged local falls back") << QStringLiteral("[1,2]") << QStringLiteral("local") << last;
    QTest::newRow("unknown lan device") << QString() << QStringLiteral("lan:new") << FileEndpointId();
    QTest::newRow("Local is not local") << QString() << QStringLiteral("Local") << FileEndpointId();
}

void TestDistributionDestinationHistory::forTargetFallbacks()
{
    QFETCH(QString, byTarget);
    QFETCH(QString, targetKey);
    QFETCH(FileEndpointId, expected);
    AppSettingsStore::setValue(QStringLiteral("sort/lastDistributionDestination"), QStringLiteral("/srv/last"));
    if (!byTarget.isEmpty())
        AppSettingsStore::setValue(QStringLiteral("sort/lastDistributionDestinationByTarget"), byTarget);
    QCOMPARE(loadLastDistributionDestinationForTarget(targetKey), expected);
}

void TestDistributionDestinationHistory::lanDestinationKeepsLocalFolder()
{
    persistDistributionDestinationEndpoint(FileEndpointId::local(QStringLiteral("/srv/tv")), TransferOperation::Move);
    const FileEndpointId lan = FileEndpointId::lan(QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("rec"));
    persistDistributionDestinationEndpoint(lan, TransferOperation::Copy);
    QCOMPARE(loadLastFolderDistributionDestination(), QStringLiteral("/srv/tv"));
    QCOMPARE(loadLastDistributionDestinationEndpoint(), lan);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("sort/lastFolderDistributionOperation")).toString(),
             QStringLiteral("copy"));
    QCOMPARE(loadLastDistributionDestinationForTarget(QStringLiteral("local")),
             FileEndpointId::local(QStringLiteral("/srv/tv")));

    // Without a "local" entry the LAN endpoint must still not be offered for this PC.
    AppSettingsStore::remove(QStringLiteral("sort/lastDistributionDestinationByTarget"));
    QCOMPARE(loadLastDistributionDestinationForTarget(QStringLiteral("local")),
             FileEndpointId::local(QStringLiteral("/srv/tv")));
}

void TestDistributionDestinationHistory::twoDevicesKeepTwoEntries()
{
    const FileEndpointId a1 = FileEndpointId::lan(QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("one"));
    const FileEndpointId b = FileEndpointId::lan(QStringLiteral("b"), QStringLiteral("s"), QStringLiteral("two"));
    const FileEndpointId a2 = FileEndpointId::lan(QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("three"));
    persistDistributionDestinationEndpoint(a1, TransferOperation::Copy);
    persistDistributionDestinationEndpoint(b, TransferOperation::Copy);
    persistDistributionDestinationEndpoint(a2, TransferOperation::Copy);
    const QJsonObject object = byTargetObject();
    QCOMPARE(object.keys(), (QStringList{QStringLiteral("lan:a"), QStringLiteral("lan:b")}));
    QCOMPARE(loadLastDistributionDestinationForTarget(QStringLiteral("lan:a")), a2);
    QCOMPARE(loadLastDistributionDestinationForTarget(QStringLiteral("lan:b")), b);
}

void TestDistributionDestinationHistory::invalidEndpointWritesNothing_data()
{
    QTest::addColumn<FileEndpointId>("endpoint");
    QTest::newRow("blank local") << FileEndpointId::local(QStringLiteral("   "));
    QTest::newRow("empty") << FileEndpointId();
    QTest::newRow("lan without device") << FileEndpointId::lan(QString(), QStringLiteral("s"), QStringLiteral("p"));
    QTest::newRow("lan without share") << FileEndpointId::lan(QStringLiteral("d"), QString(), QStringLiteral("p"));
}

void TestDistributionDestinationHistory::invalidEndpointWritesNothing()
{
    QFETCH(FileEndpointId, endpoint);
    const quint64 writes = AppSettingsStore::fileWriteCount();
    persistDistributionDestinationEndpoint(endpoint, TransferOperation::Move);
    QCOMPARE(AppSettingsStore::fileWriteCount(), writes);
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("sort/lastDistributionDestination")));
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("sort/lastDistributionDestinationByTarget")));
    QVERIFY(!AppSettingsStore::contains(QStringLiteral("sort/lastFolderDistributionOperation")));
}

void TestDistributionDestinationHistory::damagedByTargetIsReplaced()
{
    AppSettingsStore::setValue(QStringLiteral("sort/lastDistributionDestinationByTarget"), QStringLiteral("{broken"));
    const FileEndpointId local = FileEndpointId::local(QStringLiteral("/srv/x"));
    persistDistributionDestinationEndpoint(local, TransferOperation::Copy);
    const QJsonObject object = byTargetObject();
    QCOMPARE(object.keys(), QStringList{QStringLiteral("local")});
    QCOMPARE(loadLastDistributionDestinationForTarget(QStringLiteral("local")), local);
}

void TestDistributionDestinationHistory::storedAsCompactTextInSettingsFile()
{
    persistDistributionDestinationEndpoint(FileEndpointId::local(QStringLiteral("/srv/tv")), TransferOperation::Move);
    QVERIFY(AppSettingsStore::reload());
    const QVariant stored = AppSettingsStore::value(QStringLiteral("sort/lastDistributionDestination"));
    QCOMPARE(stored.typeId(), QMetaType::QString);
    QVERIFY(!stored.toString().contains(QLatin1Char(' ')));
    QVERIFY(!stored.toString().contains(QLatin1Char('\n')));
    QCOMPARE(loadLastDistributionDestinationEndpoint(), FileEndpointId::local(QStringLiteral("/srv/tv")));
    QCOMPARE(loadLastFolderDistributionOperation(), TransferOperation::Move);
}

PELMORA_TEST_MAIN(TestDistributionDestinationHistory)
#include "tst_distributiondestinationhistory.moc"
