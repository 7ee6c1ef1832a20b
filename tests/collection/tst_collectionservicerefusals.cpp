#include "TestSupport.h"

#include "collection/CollectionHistoryStore.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionService.h"
#include "collection/CollectionStateStore.h"

#include <QFile>
#include <QSignalSpy>

namespace {

QByteArray collectionRefusalBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool collectionRefusalWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Runs the collection service refuses before it touches a peer: unknown or
// unconfigured profiles, and a state file that cannot be read (its owed
// deletes would be collected again).
class TestCollectionServiceRefusals : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void refusedScans_data();
    void refusedScans();
    void damagedStateFileStopsRunsAndRetries();
};

void TestCollectionServiceRefusals::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("collectionservicerefusals"));
    CollectionService::instance()->initialize();
    QVERIFY(CollectionProfileStore::instance()->load());
}

void TestCollectionServiceRefusals::refusedScans_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("unknown profile") << "unknown";
    QTest::newRow("no peer") << "peer";
    QTest::newRow("no share") << "share";
    QTest::newRow("blank local folder") << "local";
}

void TestCollectionServiceRefusals::refusedScans()
{
    QFETCH(QString, which);
    CollectionProfile profile = CollectionProfileStore::makeDefaultProfile();
    profile.peerDeviceId = which == QLatin1String("peer") ? QString() : QStringLiteral("dev");
    profile.shareId = which == QLatin1String("share") ? QString() : QStringLiteral("share");
    profile.localDestinationRoot = which == QLatin1String("local") ? QStringLiteral("   ") : QStringLiteral("/srv/rec");
    QVERIFY(CollectionProfileStore::instance()->setProfiles({profile}));
    CollectionService *service = CollectionService::instance();
    QSignalSpy finished(service, &CollectionService::finished);
    QSignalSpy status(service, &CollectionService::statusChanged);
    const QString id = which == QLatin1String("unknown") ? QStringLiteral("no-such-id") : profile.id;
    QVERIFY(!service->startScan(id, true));
    QVERIFY(!service->isRunning());
    QCOMPARE(finished.size(), 1);
    QVERIFY(!finished.at(0).at(1).toBool());
    QCOMPARE(status.size(), 0);
    QVERIFY(CollectionHistoryStore::load(5).isEmpty());
}

void TestCollectionServiceRefusals::damagedStateFileStopsRunsAndRetries()
{
    CollectionProfile profile = CollectionProfileStore::makeDefaultProfile();
    profile.peerDeviceId = QStringLiteral("dev");
    profile.shareId = QStringLiteral("share");
    profile.localDestinationRoot = QStringLiteral("/srv/rec");
    QVERIFY(CollectionProfileStore::instance()->setProfiles({profile}));
    const QString statePath = CollectionStateStore::filePath();
    const QByteArray damaged("{\"pendingDeletes\": [ {\"profileId\": ");
    QVERIFY(collectionRefusalWrite(statePath, damaged));
    CollectionService *service = CollectionService::instance();
    QSignalSpy finished(service, &CollectionService::finished);
    QVERIFY(!service->startScan(profile.id, true));
    QVERIFY(!service->isRunning());
    QCOMPARE(finished.size(), 1);
    QVERIFY(!finished.at(0).at(1).toBool());
    QVERIFY(!service->retryPendingDeletes(profile.id));
    QVERIFY(!service->isRunning());
    // The damaged file is left as it was.
    QCOMPARE(collectionRefusalBytes(statePath), damaged);
}

PELMORA_TEST_MAIN(TestCollectionServiceRefusals)
#include "tst_collectionservicerefusals.moc"
