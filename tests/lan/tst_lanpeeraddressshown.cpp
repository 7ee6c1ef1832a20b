#include "TestSupport.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestSetup.h"
#include "ModalBoxAnswerer.h"

#include "app/JsonFileIO.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanPeerReachability.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanPairingDialog.h"
#include "lan/ui/LanPeerEditDialog.h"
#include "lan/ui/LanTransferUiController.h"
#include "lan/ui/NetworkSettingsWidget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>

namespace {

constexpr int kLanAddressShownWait = 60000;

// peers.json holding `peer` as the program writes it; true once written.
bool lanAddressShownWritePeers(const LanPeerInfo &peer)
{
    const QJsonObject root { { QStringLiteral("peers"), QJsonArray { peer.toJson() } } };
    return JsonFileIO::save(LanSettings::peersFilePath(), QJsonDocument(root), nullptr, QJsonDocument::Indented);
}

// The 接続先 column of the trusted-PC table on a settings page opened now.
QString lanAddressShownInTable(const QString &deviceId)
{
    NetworkSettingsWidget page;
    QTableWidget *table = page.peersTable();
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->data(Qt::UserRole).toString() == deviceId)
            return table->item(row, 3) ? table->item(row, 3)->text() : QString();
    }
    return QStringLiteral("(no row)");
}

} // namespace

// A peer's address in the windows as the user knows it, as the log lines
// name it: an IPv4 PC that reached a dual-stack listener shows as plain
// IPv4, an IPv6 address goes in brackets before a port, and a peers.json
// that kept the address as the socket saw it (::ffff:a.b.c.d) still finds,
// shows and reaches its PC.
class TestLanPeerAddressShown : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storedAddressInWindows_data();
    void storedAddressInWindows();
    void ipv4PeerOnDualStackListener();
};

void TestLanPeerAddressShown::init()
{
    lanTestFreshState(QStringLiteral("lanpeeraddressshown"));
    LanSecretStore::clearSessionSecrets();
}

void TestLanPeerAddressShown::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->setPeers({});
}

void TestLanPeerAddressShown::storedAddressInWindows_data()
{
    QTest::addColumn<QString>("stored"); // lastKnownAddress in peers.json
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("shownWithPort");
    QTest::newRow("IPv4") << "192.168.1.20" << quint16(45820) << "192.168.1.20" << "192.168.1.20:45820";
    QTest::newRow("IPv4-mapped, as the socket saw an IPv4 peer")
        << "::ffff:127.0.0.1" << quint16(47410) << "127.0.0.1" << "127.0.0.1:47410";
    QTest::newRow("IPv6 with a port") << "fe80::1" << quint16(45820) << "fe80::1" << "[fe80::1]:45820";
    QTest::newRow("IPv6 loopback with a port") << "::1" << quint16(47812) << "::1" << "[::1]:47812";
    QTest::newRow("a host name") << "nas.local" << quint16(45820) << "nas.local" << "nas.local:45820";
}

// A trusted PC loaded from peers.json: the settings table, the pairing
// prompt, the edit and re-pair dialogs and the unreachable notice name it
// alike, and the PC is found under the address it was stored with.
void TestLanPeerAddressShown::storedAddressInWindows()
{
    QFETCH(QString, stored);
    QFETCH(quint16, port);
    QFETCH(QString, shown);
    QFETCH(QString, shownWithPort);

    LanPeerInfo written;
    written.deviceId = QStringLiteral("shown-pc");
    written.lastKnownAddress = stored;
    written.port = port;
    written.trusted = true;
    QVERIFY(lanAddressShownWritePeers(written));
    PeerRegistry::instance()->load();
    const LanPeerInfo peer = PeerRegistry::instance()->peer(written.deviceId);
    QCOMPARE(peer.deviceId, written.deviceId);
    QCOMPARE(peer.port, port);
    QVERIFY2(LanPeerAddress::same(peer.lastKnownAddress, stored), qPrintable(peer.lastKnownAddress));

    QCOMPARE(lanAddressShownInTable(peer.deviceId), shownWithPort);

    LanPairingDialog prompt;
    prompt.setDeviceId(peer.deviceId);
    prompt.setAddress(stored);
    QCOMPARE(prompt.originLabel()->text(), QStringLiteral("接続元: %1\nデバイスID: shown-pc").arg(shown));

    LanPeerEditDialog edit;
    edit.setPeer(peer);
    QCOMPARE(edit.addressEdit()->text(), shown);
    LanConnectDialog repair;
    repair.setHost(peer.lastKnownAddress);
    QCOMPARE(repair.hostEdit()->text(), shown);
    // A PC without a name is named by its address in the notices.
    QCOMPARE(LanPeerReachability::logName(peer), shown);
}

// Another PC connects over IPv4 to this PC listening as on every address
// (loopback only here): its pairing prompt and its row among the trusted
// PCs name it 127.0.0.1, as peers.json keeps it; the same file as an
// earlier run wrote it (::ffff:127.0.0.1) still finds and reaches it.
void TestLanPeerAddressShown::ipv4PeerOnDualStackListener()
{
    const LanTestHeldPort ownPort;
    QVERIFY(ownPort.port() != 0);
    LanSettings::RuntimeOverrides overrides;
    overrides.port = ownPort.port();
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("::ffff:127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    manager->stopAutoConnectTimerForTesting();
    QTRY_VERIFY_WITH_TIMEOUT(manager->isListening(), kLanAddressShownWait);

    QWidget window;
    window.show();
    LanTransferUiController ui(&window);
    // The pairing's outcome is told in a box: answered as the user would.
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);

    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(peer.start(QStringLiteral("tst_lanpeeraddressshown"),
                       PelmoraTest::sandboxRoot() + QStringLiteral("/lanpeeraddressshown-peer"),
                       { QStringLiteral("--answer"), QStringLiteral("accept"), QStringLiteral("--do"),
                         QStringLiteral("pair:%1").arg(ownPort.port()) }));
    QTRY_VERIFY_WITH_TIMEOUT(ui.pairingDialog() && ui.pairingDialog()->isVisible(), kLanAddressShownWait);
    QCOMPARE(ui.pairingDialog()->originLabel()->text(),
             QStringLiteral("接続元: 127.0.0.1\nデバイスID: %1").arg(peer.deviceId));
    QSignalSpy paired(manager, &LanTransferManager::pairingFinished);
    ui.pairingDialog()->accept();
    QTRY_VERIFY_WITH_TIMEOUT(!paired.isEmpty(), kLanAddressShownWait);
    QVERIFY2(paired.at(0).at(0).toBool(), qPrintable(paired.at(0).at(1).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(peer.first("pairingFinished").value(QStringLiteral("success")).toBool(),
                             kLanAddressShownWait);

    const QString reached = QStringLiteral("127.0.0.1:%1").arg(peer.port);
    QCOMPARE(lanAddressShownInTable(peer.deviceId), reached);
    LanPeerInfo kept = PeerRegistry::instance()->peer(peer.deviceId);
    QCOMPARE(kept.lastKnownAddress, QStringLiteral("127.0.0.1"));
    const JsonFileIO::LoadResult file = JsonFileIO::load(LanSettings::peersFilePath(), JsonFileIO::Root::Any);
    QVERIFY(file.ok());
    const QJsonArray peers = file.document.object().value(QStringLiteral("peers")).toArray();
    QCOMPARE(peers.size(), 1);
    QCOMPARE(peers.at(0).toObject().value(QStringLiteral("lastKnownAddress")).toString(), QStringLiteral("127.0.0.1"));

    // peers.json as an earlier run wrote it: the address as the socket saw it.
    manager->shutdown();
    kept.lastKnownAddress = QStringLiteral("::ffff:127.0.0.1");
    QVERIFY(lanAddressShownWritePeers(kept));
    PeerRegistry::instance()->load();
    QCOMPARE(lanAddressShownInTable(peer.deviceId), reached);
    manager->initialize();
    manager->stopAutoConnectTimerForTesting();
    QTRY_VERIFY_WITH_TIMEOUT(manager->isListening(), kLanAddressShownWait);
    QSignalSpy tested(manager, &LanTransferManager::connectionTestFinished);
    manager->testConnection(peer.deviceId);
    QTRY_VERIFY_WITH_TIMEOUT(!tested.isEmpty(), kLanAddressShownWait);
    QCOMPARE(tested.at(0).at(0).toString(), peer.deviceId);
    QVERIFY2(tested.at(0).at(1).toBool(), qPrintable(tested.at(0).at(2).toString()));

    manager->shutdown();
    QVERIFY(!manager->lanThreadForTesting());
}

static int lanPeerAddressShownHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanPeerAddressShown, lanPeerAddressShownHelper)
#include "tst_lanpeeraddressshown.moc"
