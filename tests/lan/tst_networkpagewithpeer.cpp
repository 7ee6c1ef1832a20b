#include "TestSupport.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestTree.h"
#include "ModalBoxAnswerer.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanShareEditDialog.h"
#include "lan/ui/NetworkSettingsWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

// Runs `answer` on the next modal dialog of type T, from the event loop.
template<typename T>
void networkPagePeerAnswer(std::function<void(T *)> answer)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer]() {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start(10);
}

int networkPagePeerRowOf(QTableWidget *table, const QString &id)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->data(Qt::UserRole).toString() == id)
            return row;
    }
    return -1;
}

} // namespace

class TestNetworkPageWithPeer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pairTestAndShareAgainstServicePeer();
};

void TestNetworkPageWithPeer::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("networkpeer"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    LanSecretStore::clearSessionSecrets();
    LanShareRegistry::instance()->load();
    // The server keeps to the loopback address; the port is the page's.
    LanSettings::RuntimeOverrides overrides;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
}

void TestNetworkPageWithPeer::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->setPeers({});
}

// The page as a new user tries it, against the test peer running the real
// LAN service in its own process and data folder, over 127.0.0.1.
void TestNetworkPageWithPeer::pairTestAndShareAgainstServicePeer()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.path() + QStringLiteral("/録画");
    QVERIFY(QDir().mkpath(folder));

    LanTransferManager *manager = LanTransferManager::instance();
    NetworkSettingsWidget page;
    page.show();

    // Switch LAN on and save; the service starts and the page shows its port.
    // Held till the test ends: a port only found free could be taken by
    // another test's connection before the service listens there.
    const LanTestHeldPort heldPort;
    const quint16 ownPort = heldPort.port();
    QVERIFY(ownPort != 0);
    page.enabledCheck()->setChecked(true);
    page.portSpin()->setValue(ownPort);
    page.applyToStore();
    manager->initialize();
    QTRY_VERIFY_WITH_TIMEOUT(manager->isListening(), 20000);
    QTRY_COMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 有効（待ち受けポート %1）").arg(ownPort));

    // A share of a temporary folder, added through the share editor.
    networkPagePeerAnswer<LanShareEditDialog>([folder](LanShareEditDialog *dialog) {
        dialog->nameEdit()->setText(QStringLiteral("録画フォルダ"));
        dialog->folderEdit()->setText(folder);
        dialog->tryAccept();
    });
    page.addShare();
    QCOMPARE(LanShareRegistry::instance()->shares().size(), 1);
    QCOMPARE(page.sharesTable()->rowCount(), 1);

    // The test peer accepts every pairing and, once this PC is paired, asks
    // its browse session for this PC's shares.
    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(peer.start(QStringLiteral("tst_networkpagewithpeer"), PelmoraTest::sandboxRoot() + QStringLiteral("/networkpeer-peer"),
                       { QStringLiteral("--answer"), QStringLiteral("accept"), QStringLiteral("--do"),
                         QStringLiteral("shares:%1").arg(LanSettings::deviceId()) }));

    // Add by address; this side's code prompt is answered through the manager.
    QSignalSpy prompts(manager, &LanTransferManager::pairingPrompt);
    connect(manager, &LanTransferManager::pairingPrompt, this, [manager](const LanPairingPrompt &prompt) {
        manager->completePairing(prompt.connectionId, true, true);
    });
    networkPagePeerAnswer<LanConnectDialog>([&peer](LanConnectDialog *dialog) {
        dialog->hostEdit()->setText(QStringLiteral("127.0.0.1"));
        dialog->portSpin()->setValue(peer.port);
        dialog->accept();
    });
    QSignalSpy paired(manager, &LanTransferManager::pairingFinished);
    page.addPeer();
    QTRY_VERIFY_WITH_TIMEOUT(paired.size() == 1, 20000);
    QVERIFY2(paired.at(0).at(0).toBool(), qPrintable(paired.at(0).at(1).toString()));
    QCOMPARE(prompts.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!peer.first("pairingPrompt").isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(peer.first("pairingFinished").value(QStringLiteral("success")).toBool(), 20000);

    // The peer appears in the table with the address it was reached at.
    QTRY_VERIFY(networkPagePeerRowOf(page.peersTable(), peer.deviceId) >= 0);
    const int row = networkPagePeerRowOf(page.peersTable(), peer.deviceId);
    QCOMPARE(page.peersTable()->item(row, 3)->text(), QStringLiteral("127.0.0.1:%1").arg(peer.port));
    QVERIFY(LanSecretStore::hasPersistentSecret(peer.deviceId));

    // The connection test answers through the real service.
    {
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        page.peersTable()->selectRow(row);
        QCOMPARE(page.selectedPeerId(), peer.deviceId);
        QSignalSpy tested(manager, &LanTransferManager::connectionTestFinished);
        page.testSelectedPeer();
        QTRY_VERIFY_WITH_TIMEOUT(tested.size() == 1, 20000);
        QVERIFY2(tested.at(0).at(1).toBool(), qPrintable(tested.at(0).at(2).toString()));
        QTRY_COMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, QStringLiteral("接続テスト"));
    }

    // The test peer lists this PC's share through its browse session: the
    // name only, never the local path.
    QTRY_VERIFY_WITH_TIMEOUT(!peer.first("shareList").isEmpty(), 20000);
    const QJsonObject list = peer.first("shareList");
    QVERIFY2(list.value(QStringLiteral("ok")).toBool(), qPrintable(list.value(QStringLiteral("message")).toString()));
    QCOMPARE(list.value(QStringLiteral("deviceId")).toString(), LanSettings::deviceId());
    QCOMPARE(list.value(QStringLiteral("names")).toArray(), QJsonArray { QStringLiteral("録画フォルダ") });

    // Re-pair: the connect dialog comes filled with the known address and
    // both sides answer the code again.
    QString offeredHost;
    networkPagePeerAnswer<LanConnectDialog>([&offeredHost](LanConnectDialog *dialog) {
        offeredHost = dialog->host();
        dialog->accept();
    });
    page.peersTable()->selectRow(networkPagePeerRowOf(page.peersTable(), peer.deviceId));
    page.repairSelectedPeer();
    QCOMPARE(offeredHost, QStringLiteral("127.0.0.1"));
    QTRY_VERIFY_WITH_TIMEOUT(paired.size() == 2, 20000);
    QVERIFY2(paired.at(1).at(0).toBool(), qPrintable(paired.at(1).at(1).toString()));
    QCOMPARE(prompts.size(), 2);
    QVERIFY(networkPagePeerRowOf(page.peersTable(), peer.deviceId) >= 0);

    // Remove: the row, the record and the secret go.
    {
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Yes);
        page.peersTable()->selectRow(networkPagePeerRowOf(page.peersTable(), peer.deviceId));
        page.removeSelectedPeer();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(networkPagePeerRowOf(page.peersTable(), peer.deviceId), -1);
        QVERIFY(!PeerRegistry::instance()->contains(peer.deviceId));
        QByteArray secret;
        QVERIFY(!LanSecretStore::loadSecret(peer.deviceId, &secret) || secret.isEmpty());
    }
}

static int networkPageWithPeerHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestNetworkPageWithPeer, networkPageWithPeerHelper)
#include "tst_networkpagewithpeer.moc"
