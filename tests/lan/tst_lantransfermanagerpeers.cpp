#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanPeerConnector.h"
#include "lan/service/LanTransferManager.h"

namespace {

class ManagerPeersFakeConnector : public LanPeerConnector
{
public:
    QStringList calls;
    void connectForPair(const QString &host, quint16 port) override
    {
        calls.append(QStringLiteral("pair %1:%2").arg(host).arg(port));
    }
    void connectForProbe(const QString &deviceId, const QString &host, quint16 port) override
    {
        calls.append(QStringLiteral("probe %1@%2:%3").arg(deviceId, host).arg(port));
    }
    void completePairing(const QString &connectionId, bool accepted, bool persistentTrust) override
    {
        calls.append(QStringLiteral("complete %1 %2 %3").arg(connectionId).arg(accepted).arg(persistentTrust));
    }
    void respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                        TransferDuplicatePolicy policy, bool verifyHash) override
    {
        calls.append(QStringLiteral("offer %1 %2 %3 %4 %5")
                         .arg(connectionId)
                         .arg(accepted)
                         .arg(destinationDir)
                         .arg(int(policy))
                         .arg(verifyHash));
    }
};

LanPeerInfo managerPeersPeer(const QString &id, const QString &address)
{
    LanPeerInfo peer;
    peer.deviceId = id;
    peer.displayName = id.toUpper();
    peer.lastKnownAddress = address;
    peer.trusted = true;
    return peer;
}

} // namespace

class TestLanTransferManagerPeers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void userLogLines_data();
    void userLogLines();
    void withoutService();
    void answersGoToTheConnector();
    void candidateAddress_data();
    void candidateAddress();
    void sessionOnlyEdit();
    void removeAll();
};

void TestLanTransferManagerPeers::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("managerpeers"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    LanSecretStore::clearSessionSecrets();
}

void TestLanTransferManagerPeers::cleanup()
{
    LanTransferManager::instance()->setPeerConnector(nullptr);
    PeerRegistry::instance()->setPeers({});
}

void TestLanTransferManagerPeers::userLogLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << QStringLiteral("   ") << QString();
    QTest::newRow("word between blanks") << QStringLiteral("  word \n") << QStringLiteral("word");
}

void TestLanTransferManagerPeers::userLogLines()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QSignalSpy lines(LanTransferManager::instance(), &LanTransferManager::logLine);
    LanTransferManager::instance()->appendUserLog(text);
    QCOMPARE(lines.count(), expected.isEmpty() ? 0 : 1);
    if (!expected.isEmpty())
        QCOMPARE(lines.first().first().toString(), expected);
}

void TestLanTransferManagerPeers::withoutService()
{
    LanTransferManager *manager = LanTransferManager::instance();
    PeerRegistry::instance()->upsert(managerPeersPeer(QStringLiteral("a"), QStringLiteral("10.0.0.2")));
    QSignalSpy tests(manager, &LanTransferManager::connectionTestFinished);
    QSignalSpy checked(manager, &LanTransferManager::candidateAddressChecked);
    manager->testConnection(QStringLiteral("a"));
    QCOMPARE(tests.count(), 1);
    QVERIFY(!tests.first().at(1).toBool());
    QCOMPARE(tests.first().at(2).toString(), QStringLiteral("接続先アドレスがありません。[接続先を更新]してください。"));
    manager->probeCandidateAddress(QStringLiteral("a"), QStringLiteral("10.0.0.9"), 45820);
    QCOMPARE(checked.count(), 1);
    QVERIFY(!checked.first().at(3).toBool());
    QCOMPARE(PeerRegistry::instance()->peer(QStringLiteral("a")).lastKnownAddress, QStringLiteral("10.0.0.2"));
    manager->connectAndPair(QStringLiteral("10.0.0.3"), 45820); // logged, nothing else
}

void TestLanTransferManagerPeers::answersGoToTheConnector()
{
    ManagerPeersFakeConnector connector;
    LanTransferManager *manager = LanTransferManager::instance();
    manager->setPeerConnector(&connector);
    manager->connectAndPair(QStringLiteral(" 10.0.0.3 "), 45821);
    manager->completePairing(QStringLiteral("c1"), true, false);
    manager->respondToOffer(QStringLiteral("c2"), true, QStringLiteral("/srv/in"), TransferDuplicatePolicy::Skip, true);
    QCOMPARE(connector.calls, (QStringList{QStringLiteral("pair 10.0.0.3:45821"), QStringLiteral("complete c1 1 0"),
                                           QStringLiteral("offer c2 1 /srv/in 2 1")}));
    // A test waits for the probe's answer, which comes back as the test result.
    PeerRegistry::instance()->upsert(managerPeersPeer(QStringLiteral("a"), QStringLiteral("10.0.0.2")));
    QSignalSpy tests(manager, &LanTransferManager::connectionTestFinished);
    manager->testConnection(QStringLiteral("a"));
    manager->testConnection(QStringLiteral("a")); // one probe at a time
    QCOMPARE(connector.calls.count(QStringLiteral("probe a@10.0.0.2:45820")), 1);
    QCOMPARE(tests.count(), 0);
    manager->reportProbeFinished(QStringLiteral("a"), false, QString());
    QCOMPARE(tests.count(), 1);
    QVERIFY(!tests.first().at(1).toBool());
    QCOMPARE(PeerRegistry::instance()->peer(QStringLiteral("a")).availability, LanPeerAvailability::ProbeFailed);
}

void TestLanTransferManagerPeers::candidateAddress_data()
{
    QTest::addColumn<bool>("probeAuthenticated");
    QTest::newRow("authenticated") << true;
    QTest::newRow("not authenticated") << false;
}

void TestLanTransferManagerPeers::candidateAddress()
{
    QFETCH(bool, probeAuthenticated);
    ManagerPeersFakeConnector connector;
    LanTransferManager *manager = LanTransferManager::instance();
    manager->setPeerConnector(&connector);
    PeerRegistry::instance()->upsert(managerPeersPeer(QStringLiteral("a"), QStringLiteral("10.0.0.2")));
    QSignalSpy checked(manager, &LanTransferManager::candidateAddressChecked);
    // An unknown device is never probed or added.
    manager->probeCandidateAddress(QStringLiteral("stranger"), QStringLiteral("10.0.0.66"), 45820);
    QVERIFY(!PeerRegistry::instance()->contains(QStringLiteral("stranger")));
    manager->probeCandidateAddress(QStringLiteral("a"), QStringLiteral("10.0.0.9"), 46000);
    QCOMPARE(connector.calls, QStringList{QStringLiteral("probe a@10.0.0.9:46000")});
    QCOMPARE(PeerRegistry::instance()->peer(QStringLiteral("a")).lastKnownAddress, QStringLiteral("10.0.0.2"));
    manager->reportProbeFinished(QStringLiteral("a"), probeAuthenticated, QString());
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked.first().at(3).toBool(), probeAuthenticated);
    const LanPeerInfo peer = PeerRegistry::instance()->peer(QStringLiteral("a"));
    QCOMPARE(peer.lastKnownAddress, probeAuthenticated ? QStringLiteral("10.0.0.9") : QStringLiteral("10.0.0.2"));
    QCOMPARE(peer.port, probeAuthenticated ? quint16(46000) : quint16(45820));
    // A failed candidate says nothing about the stored address.
    QCOMPARE(peer.availability, LanPeerAvailability::Paired);
}

void TestLanTransferManagerPeers::sessionOnlyEdit()
{
    LanTransferManager *manager = LanTransferManager::instance();
    PeerRegistry::instance()->upsert(managerPeersPeer(QStringLiteral("a"), QStringLiteral("10.0.0.2")));
    PeerRegistry::instance()->upsert(managerPeersPeer(QStringLiteral("b"), QStringLiteral("10.0.0.3")));
    QSignalSpy changed(manager, &LanTransferManager::peersChanged);
    LanPeerInfo edited = PeerRegistry::instance()->peer(QStringLiteral("a"));
    edited.sessionOnly = true;
    edited.lastKnownAddress.clear(); // a blank field keeps the known address
    manager->updatePeer(edited);
    QCOMPARE(changed.count(), 1);
    const LanPeerInfo now = PeerRegistry::instance()->peer(QStringLiteral("a"));
    QVERIFY(now.sessionOnly);
    QCOMPARE(now.lastKnownAddress, QStringLiteral("10.0.0.2"));
    PeerRegistry::instance()->load(); // what the next run would see
    QVERIFY(!PeerRegistry::instance()->contains(QStringLiteral("a")));
    QVERIFY(PeerRegistry::instance()->contains(QStringLiteral("b")));
    // And back to persistent.
    PeerRegistry::instance()->upsert(now);
    LanPeerInfo persistent = now;
    persistent.sessionOnly = false;
    manager->updatePeer(persistent);
    PeerRegistry::instance()->load();
    QVERIFY(PeerRegistry::instance()->contains(QStringLiteral("a")));
}

void TestLanTransferManagerPeers::removeAll()
{
    LanTransferManager *manager = LanTransferManager::instance();
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        PeerRegistry::instance()->upsert(managerPeersPeer(id, QStringLiteral("10.0.0.2")));
        QVERIFY(LanSecretStore::saveSecret(id, QByteArray(32, 's'), true));
    }
    QSignalSpy changed(manager, &LanTransferManager::peersChanged);
    manager->removeAllPeers();
    QCOMPARE(changed.count(), 3);
    QVERIFY(PeerRegistry::instance()->peers().isEmpty());
    QByteArray secret;
    QVERIFY(!LanSecretStore::loadSecret(QStringLiteral("b"), &secret));
    PeerRegistry::instance()->load();
    QVERIFY(PeerRegistry::instance()->peers().isEmpty());
}

PELMORA_TEST_MAIN(TestLanTransferManagerPeers)
#include "tst_lantransfermanagerpeers.moc"
