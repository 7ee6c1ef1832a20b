#include "TestSupport.h"

#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "app/AppSettingsStore.h"
#include "lan/protocol/LanActivityLog.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/LanTransferHistory.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanDiscoveryClient.h"
#include "lan/service/LanPeerConnector.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanDeviceDiscoveryDialog.h"
#include "lan/ui/LanPeerEditDialog.h"
#include "lan/ui/LanShareEditDialog.h"
#include "lan/ui/NetworkSettingsWidget.h"
#include "settings/ConstrainedScrollArea.h"

#include <QCheckBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const QString kNetworkPageLongName = QString(120, QChar(0x540D)) + QStringLiteral("-PC-end"); // 128 units

// Runs `answer` on the next modal dialog of type T, from the event loop.
template<typename T>
void networkPageAnswer(std::function<void(T *)> answer)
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

// The other PC as the LAN service would see it: where it really listens,
// which id it proves with its secret, and the pairing it runs.
class NetworkPageFakeConnector : public LanPeerConnector
{
public:
    QString realDeviceId = QStringLiteral("peer-device-1");
    QString realName = QStringLiteral("居間PC");
    QString realHost = QStringLiteral("127.0.0.1");
    quint16 realPort = 45900;
    int pairRequests = 0;
    QStringList probes;
    QString pendingHost;
    quint16 pendingPort = 0;

    void connectForPair(const QString &host, quint16 port) override
    {
        ++pairRequests;
        pendingHost = host;
        pendingPort = port;
        QTimer::singleShot(0, LanTransferManager::instance(), [this, host, port]() {
            LanPairingPrompt prompt;
            prompt.connectionId = QStringLiteral("conn-%1").arg(pairRequests);
            prompt.deviceId = realDeviceId;
            prompt.deviceName = realName;
            prompt.code = QStringLiteral("482913");
            prompt.address = host;
            prompt.port = port;
            emit LanTransferManager::instance()->pairingPrompt(prompt);
        });
    }
    void connectForProbe(const QString &deviceId, const QString &host, quint16 port) override
    {
        probes.append(QStringLiteral("%1@%2:%3").arg(deviceId, host).arg(port));
        // Only the real device can prove the id with the shared secret.
        QByteArray secret;
        const bool proven = deviceId == realDeviceId && host == realHost && port == realPort
                            && LanSecretStore::loadSecret(deviceId, &secret) && !secret.isEmpty();
        QTimer::singleShot(0, LanTransferManager::instance(), [deviceId, proven]() {
            LanTransferManager::instance()->reportProbeFinished(
                deviceId, proven, proven ? QStringLiteral("接続できました。") : QString());
        });
    }
    void completePairing(const QString &connectionId, bool accepted, bool persistentTrust) override
    {
        Q_UNUSED(connectionId);
        LanPeerInfo peer;
        if (accepted) {
            peer.deviceId = realDeviceId;
            peer.displayName = realName;
            peer.lastKnownAddress = pendingHost;
            peer.port = pendingPort;
            peer.trusted = true;
            peer.sessionOnly = !persistentTrust;
            PeerRegistry::instance()->upsert(peer);
            LanSecretStore::saveSecret(realDeviceId, QByteArray(32, 'k'), persistentTrust);
        }
        QTimer::singleShot(0, LanTransferManager::instance(), [accepted, peer]() {
            LanTransferManager::instance()->reportPairingFinished(accepted, QString(), peer);
        });
    }
    void respondToOffer(const QString &, bool, const QString &, TransferDuplicatePolicy, bool) override {}
};

bool networkPageFileHas(const QString &path, const QString &text)
{
    return QString::fromUtf8(PelmoraTest::readFile(path)).contains(text);
}

int networkPageRowOf(QTableWidget *table, const QString &id)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->data(Qt::UserRole).toString() == id)
            return row;
    }
    return -1;
}

} // namespace

class TestNetworkSettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void settersAndReaders();
    void profileKeys_data();
    void profileKeys();
    void pageLoadsAndApplies();
    void statusFollowsServer();
    void lanRestartNeverListens();
    void pairAsNewUser();
    void peerActionsWithoutSelection();
    void sharesAndRefusals();
    void activityAndHistory();
    void searchAnswerForPairedDevice_data();
    void searchAnswerForPairedDevice();
    void layoutSizes_data();
    void layoutSizes();
};

void TestNetworkSettingsWidget::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("network"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->load();
    LanSecretStore::clearSessionSecrets();
    LanShareRegistry::instance()->load();
    LanDiscoveryClient::setDefaultBroadcastTargetSourceForTest(
        []() { return QList<LanDiscoveryBroadcastTarget>{{QStringLiteral("lo"), QStringLiteral("127.0.0.1")}}; });
}

void TestNetworkSettingsWidget::cleanup()
{
    LanSettings::setRuntimeOverrides({});
    LanTransferManager::instance()->setPeerConnector(nullptr);
    LanDiscoveryClient::setDefaultBroadcastTargetSourceForTest({});
    PeerRegistry::instance()->setPeers({});
}

void TestNetworkSettingsWidget::settersAndReaders()
{
    QVERIFY(!LanSettings::discoveryEnabled());
    QVERIFY(LanSettings::notifyRemoteActivity());
    QVERIFY(!LanSettings::verifyHash());
    QVERIFY(LanSettings::lastReceiveDirectory().endsWith(QStringLiteral("/Pelmora")));
    QCOMPARE(LanSettings::lastReceiveDirectory(), LanSettings::defaultReceiveDirectory());
    LanSettings::setPort(0);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("network/lanTransferPort")).toInt(), 45820);
    LanSettings::setPort(50123);
    QCOMPARE(LanSettings::port(), quint16(50123));
    LanSettings::setDeviceName(QStringLiteral("  書斎PC  "));
    QCOMPARE(LanSettings::deviceName(), QStringLiteral("書斎PC"));
    LanSettings::setLastReceiveDirectory(QStringLiteral("  /data/in\\box  "));
    QCOMPARE(LanSettings::lastReceiveDirectory(), QStringLiteral("/data/in\\box")); // a backslash is part of a name
    LanSettings::setLastReceiveDirectory(QStringLiteral("   "));
    QCOMPARE(LanSettings::lastReceiveDirectory(), LanSettings::defaultReceiveDirectory());
    QVERIFY(AppSettingsStore::value(QStringLiteral("network/lastReceiveDirectory")).toString().isEmpty());
    LanSettings::setDiscoveryEnabled(true);
    LanSettings::setVerifyHash(true);
    LanSettings::setNotifyRemoteActivity(false);
    LanSettings::setEnabled(true);
    // Every setter saved the file.
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(LanSettings::discoveryEnabled());
    QVERIFY(LanSettings::verifyHash());
    QVERIFY(!LanSettings::notifyRemoteActivity());
    QVERIFY(LanSettings::isEnabled());
}

void TestNetworkSettingsWidget::profileKeys_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("key");
    QTest::newRow("no profile") << QString() << QStringLiteral("network/verifyHash");
    QTest::newRow("blank profile") << QStringLiteral("   ") << QStringLiteral("network/verifyHash");
    QTest::newRow("profile b") << QStringLiteral(" b ") << QStringLiteral("network/verifyHash/b");
}

void TestNetworkSettingsWidget::profileKeys()
{
    QFETCH(QString, profile);
    QFETCH(QString, key);
    LanSettings::RuntimeOverrides overrides;
    overrides.profileSuffix = profile;
    LanSettings::setRuntimeOverrides(overrides);
    LanSettings::setVerifyHash(true);
    QVERIFY(AppSettingsStore::value(key).toBool());
    QVERIFY(LanSettings::verifyHash());
    LanSettings::setRuntimeOverrides({});
    QCOMPARE(LanSettings::verifyHash(), key == QLatin1String("network/verifyHash"));
}

void TestNetworkSettingsWidget::pageLoadsAndApplies()
{
    LanSettings::setPort(46000);
    LanSettings::setDeviceName(QStringLiteral("居間"));
    NetworkSettingsWidget page;
    QCOMPARE(page.portSpin()->value(), 46000);
    QCOMPARE(page.deviceNameEdit()->text(), QStringLiteral("居間"));
    QVERIFY(page.notifyCheck()->isChecked());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 無効"));
    page.enabledCheck()->setChecked(true);
    page.discoveryCheck()->setChecked(true);
    page.verifyHashCheck()->setChecked(true);
    page.portSpin()->setValue(47000);
    page.receiveFolderEdit()->setText(QStringLiteral("/srv/receive"));
    QVERIFY(!LanSettings::isEnabled()); // nothing stored before the dialog saves
    QSignalSpy changed(&page, &NetworkSettingsWidget::settingsChanged);
    page.applyToStore();
    QCOMPARE(changed.count(), 1);
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(LanSettings::isEnabled());
    QVERIFY(LanSettings::discoveryEnabled());
    QVERIFY(LanSettings::verifyHash());
    QCOMPARE(LanSettings::port(), quint16(47000));
    QCOMPARE(LanSettings::lastReceiveDirectory(), QStringLiteral("/srv/receive"));
    page.reloadFromStore();
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 有効（待ち受け準備中）"));
}

void TestNetworkSettingsWidget::statusFollowsServer()
{
    NetworkSettingsWidget page;
    LanTransferManager *manager = LanTransferManager::instance();
    emit manager->serverStateChanged(true, 45900, QString());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 有効（待ち受けポート 45900）"));
    emit manager->serverStateChanged(false, 0, QStringLiteral("address in use"));
    QVERIFY(page.statusLabel()->text().startsWith(QStringLiteral("LAN転送: 待ち受けに失敗しました。address in use\n")));
    emit manager->serverStateChanged(false, 0, QString());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 無効"));
}

void TestNetworkSettingsWidget::lanRestartNeverListens()
{
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy enabled(manager, &LanTransferManager::enabledChanged);
    LanSettings::setEnabled(true);
    manager->applySettingsAndRestart();
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.at(0).at(0).toBool(), true);
    QVERIFY(!manager->isListening());
}

void TestNetworkSettingsWidget::pairAsNewUser()
{
    NetworkPageFakeConnector connector;
    LanTransferManager *manager = LanTransferManager::instance();
    manager->setPeerConnector(&connector);
    NetworkSettingsWidget page;
    page.show();

    // Switch LAN on and save; the service reports its listening port.
    page.enabledCheck()->setChecked(true);
    page.portSpin()->setValue(connector.realPort);
    page.applyToStore();
    page.reloadFromStore();
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 有効（待ち受け準備中）"));
    emit manager->serverStateChanged(true, connector.realPort, QString());
    QCOMPARE(page.statusLabel()->text(), QStringLiteral("LAN転送: 有効（待ち受けポート 45900）"));

    // Add by address; the prompt is answered as the user would.
    connect(manager, &LanTransferManager::pairingPrompt, this, [manager](const LanPairingPrompt &prompt) {
        manager->completePairing(prompt.connectionId, true, true);
    });
    networkPageAnswer<LanConnectDialog>([&connector](LanConnectDialog *dialog) {
        dialog->hostEdit()->setText(QStringLiteral(" 127.0.0.1 "));
        dialog->portSpin()->setValue(connector.realPort);
        dialog->accept();
    });
    QSignalSpy paired(manager, &LanTransferManager::pairingFinished);
    page.addPeer();
    QVERIFY(paired.wait(5000));
    QCOMPARE(connector.pairRequests, 1);
    QCOMPARE(connector.pendingHost, QStringLiteral("127.0.0.1"));
    const int row = networkPageRowOf(page.peersTable(), connector.realDeviceId);
    QVERIFY(row >= 0);
    QCOMPARE(page.peersTable()->item(row, 0)->text(), connector.realName);
    QCOMPARE(page.peersTable()->item(row, 1)->text(), QStringLiteral("未接続"));
    QCOMPARE(page.peersTable()->item(row, 3)->text(), QStringLiteral("127.0.0.1:45900"));
    QVERIFY(LanSecretStore::hasPersistentSecret(connector.realDeviceId));

    // Edit: trusted for this run only; the secret leaves the secret file.
    page.peersTable()->selectRow(row);
    QCOMPARE(page.selectedPeerId(), connector.realDeviceId);
    networkPageAnswer<LanPeerEditDialog>([](LanPeerEditDialog *dialog) {
        dialog->sessionOnlyButton()->setChecked(true);
        dialog->accept();
    });
    page.editSelectedPeer();
    QVERIFY(!LanSecretStore::hasPersistentSecret(connector.realDeviceId));
    QByteArray secret;
    QVERIFY(LanSecretStore::loadSecret(connector.realDeviceId, &secret));
    QVERIFY(!networkPageFileHas(LanSettings::secretsFilePath(), connector.realDeviceId));
    QVERIFY(!networkPageFileHas(LanSettings::peersFilePath(), connector.realDeviceId));
    QVERIFY(PeerRegistry::instance()->peer(connector.realDeviceId).sessionOnly);
    const int editedRow = networkPageRowOf(page.peersTable(), connector.realDeviceId);
    QCOMPARE(page.peersTable()->item(editedRow, 1)->text(), QStringLiteral("未接続（終了まで）"));

    // Connection test through the service.
    {
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        page.peersTable()->selectRow(editedRow);
        QSignalSpy tested(manager, &LanTransferManager::connectionTestFinished);
        page.testSelectedPeer();
        QVERIFY(tested.wait(5000));
        QTRY_COMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, QStringLiteral("接続テスト"));
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("接続できました。"));
    }

    // Re-pair: the connect dialog comes filled with the known address.
    QString offeredHost;
    networkPageAnswer<LanConnectDialog>([&offeredHost](LanConnectDialog *dialog) {
        offeredHost = dialog->host();
        dialog->accept();
    });
    page.peersTable()->selectRow(networkPageRowOf(page.peersTable(), connector.realDeviceId));
    page.repairSelectedPeer();
    QCOMPARE(offeredHost, QStringLiteral("127.0.0.1"));
    QVERIFY(paired.wait(5000));
    QCOMPARE(connector.pairRequests, 2);
    QVERIFY(PeerRegistry::instance()->contains(connector.realDeviceId));

    // Remove, then remove all (asked even with an empty table).
    {
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Yes);
        page.peersTable()->selectRow(networkPageRowOf(page.peersTable(), connector.realDeviceId));
        page.removeSelectedPeer();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, QStringLiteral("信頼関係の削除"));
        QCOMPARE(page.peersTable()->rowCount(), 0);
        QVERIFY(!LanSecretStore::loadSecret(connector.realDeviceId, &secret));
        page.removeAllPeers();
        QCOMPARE(answerer.boxes.size(), 2);
        QCOMPARE(answerer.boxes.last().title, QStringLiteral("すべての信頼を解除"));
    }
}

void TestNetworkSettingsWidget::peerActionsWithoutSelection()
{
    NetworkPageFakeConnector connector;
    LanTransferManager::instance()->setPeerConnector(&connector);
    LanPeerInfo peer;
    peer.deviceId = QStringLiteral("no-address");
    peer.trusted = true;
    peer.port = 46001;
    PeerRegistry::instance()->upsert(peer);
    NetworkSettingsWidget page;
    QCOMPARE(page.peersTable()->item(0, 0)->text(), QStringLiteral("no-address")); // no name: the id
    QCOMPARE(page.peersTable()->item(0, 3)->text(), QStringLiteral(":46001"));
    page.peersTable()->setCurrentCell(-1, -1);
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Yes);
    page.editSelectedPeer();
    page.removeSelectedPeer();
    page.testSelectedPeer();
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(PeerRegistry::instance()->contains(QStringLiteral("no-address")));
    page.repairSelectedPeer();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().title, QStringLiteral("再ペアリング"));
    // A test of a peer without an address answers at once.
    page.peersTable()->selectRow(0);
    page.testSelectedPeer();
    QTRY_COMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes.last().text, QStringLiteral("接続先アドレスがありません。[接続先を更新]してください。"));
    // A cancelled re-pair leaves the peer alone.
    networkPageAnswer<LanConnectDialog>([](LanConnectDialog *dialog) {
        QCOMPARE(dialog->host(), QString());
        QCOMPARE(dialog->port(), quint16(45820));
        dialog->reject();
    });
    page.repairSelectedPeer();
    QVERIFY(PeerRegistry::instance()->contains(QStringLiteral("no-address")));
    QCOMPARE(connector.pairRequests, 0);
}

void TestNetworkSettingsWidget::sharesAndRefusals()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.path() + QStringLiteral("/Videos");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(folder, root.path() + QStringLiteral("/link")));
    NetworkSettingsWidget page;
    networkPageAnswer<LanShareEditDialog>([folder](LanShareEditDialog *dialog) {
        dialog->nameEdit()->setText(QStringLiteral("Videos"));
        dialog->folderEdit()->setText(folder + QStringLiteral(" "));
        dialog->tryAccept();
    });
    page.addShare();
    QCOMPARE(LanShareRegistry::instance()->shares().size(), 1);
    const LanShare stored = LanShareRegistry::instance()->shares().first();
    QCOMPARE(stored.localPath, folder);
    // What a peer is offered: the name, never the path.
    QCOMPARE(stored.info().displayName, QStringLiteral("Videos"));
    QCOMPARE(page.sharesTable()->rowCount(), 1);
    QCOMPARE(page.sharesTable()->item(0, 1)->text(), folder);
    QCOMPARE(page.sharesTable()->item(0, 2)->text(), QStringLiteral("読み取り専用"));

    for (const QString &refused : {root.path() + QStringLiteral("/missing"), root.path() + QStringLiteral("/link")}) {
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        networkPageAnswer<LanShareEditDialog>([refused](LanShareEditDialog *dialog) {
            dialog->nameEdit()->setText(QStringLiteral("Other"));
            dialog->folderEdit()->setText(refused);
            dialog->tryAccept();
        });
        page.addShare();
        QTRY_COMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().text, refused.endsWith(QLatin1String("link"))
                                                  ? QStringLiteral("シンボリックリンクやジャンクションは共有ルートにできません。")
                                                  : QStringLiteral("フォルダーが存在しません。"));
        QCOMPARE(LanShareRegistry::instance()->shares().size(), 1);
    }

    // Edit to read and write, then remove.
    page.sharesTable()->selectRow(0);
    networkPageAnswer<LanShareEditDialog>([](LanShareEditDialog *dialog) {
        dialog->readWriteButton()->setChecked(true);
        dialog->tryAccept();
    });
    page.editSelectedShare();
    QCOMPARE(page.sharesTable()->item(0, 2)->text(), QStringLiteral("読み書き"));
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Yes);
    page.sharesTable()->selectRow(0);
    page.removeSelectedShare();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(page.sharesTable()->rowCount(), 0);
    QVERIFY(QFileInfo::exists(folder));
}

void TestNetworkSettingsWidget::activityAndHistory()
{
    NetworkSettingsWidget page;
    for (int i = 0; i < 205; ++i) {
        LanRemoteActivity activity;
        activity.peerName = QStringLiteral("居間PC");
        activity.type = LanActivityType::Copy;
        activity.phase = LanActivityPhase::Completed;
        activity.shareName = QStringLiteral("Videos");
        activity.relativePath = QStringLiteral("f%1.ts").arg(i);
        lanAppendActivityLog(activity);
    }
    for (int i = 0; i < 35; ++i) {
        LanTransferHistoryEntry entry;
        entry.timestamp = QDateTime::currentDateTime();
        entry.peerName = QStringLiteral("居間PC");
        entry.direction = TransferDirection::Receive;
        entry.itemCount = 1;
        entry.completedFiles = 1;
        entry.success = true;
        entry.sampleName = QStringLiteral("record-%1.ts").arg(i);
        entry.outcomeReason = QStringLiteral("run-%1").arg(i);
        LanTransferHistory::append(entry);
    }
    QVERIFY(page.activityView()->toPlainText().isEmpty()); // only the button refreshes
    page.refreshActivityLog();
    page.refreshTransferHistory();
    const QStringList activity = page.activityView()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(activity.size(), 200);
    QVERIFY(activity.last().contains(QStringLiteral("f204.ts")));
    const QStringList history = page.historyView()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(history.size(), 30);
    QVERIFY(history.first().endsWith(QStringLiteral("run-34"))); // newest on top
    QVERIFY(history.last().endsWith(QStringLiteral("run-5")));
}

void TestNetworkSettingsWidget::searchAnswerForPairedDevice_data()
{
    QTest::addColumn<bool>("deviceReallyMoved");
    QTest::newRow("spoofed answer") << false;
    QTest::newRow("device really moved") << true;
}

void TestNetworkSettingsWidget::searchAnswerForPairedDevice()
{
    QFETCH(bool, deviceReallyMoved);
    NetworkPageFakeConnector connector;
    connector.realHost = deviceReallyMoved ? QStringLiteral("192.168.50.99") : QStringLiteral("192.168.50.10");
    connector.realPort = 45820;
    LanTransferManager *manager = LanTransferManager::instance();
    manager->setPeerConnector(&connector);
    LanPeerInfo peer;
    peer.deviceId = connector.realDeviceId;
    peer.displayName = connector.realName;
    peer.lastKnownAddress = QStringLiteral("192.168.50.10");
    peer.port = 45820;
    peer.trusted = true;
    PeerRegistry::instance()->upsert(peer);
    QVERIFY(LanSecretStore::saveSecret(peer.deviceId, QByteArray(32, 'k'), true));
    NetworkSettingsWidget page;

    // Someone answers the search naming the paired device from another address.
    networkPageAnswer<LanDeviceDiscoveryDialog>([&connector](LanDeviceDiscoveryDialog *dialog) {
        LanDiscoveryClient *client = dialog->client();
        client->ingestResponseForTest(
            LanDiscoveryProtocol::buildDiscoverResponse(client->requestId(), connector.realDeviceId,
                                                        QStringLiteral("居間PC"), QStringLiteral("desktop"),
                                                        QStringLiteral("linux"), 45820, 3),
            QHostAddress(QStringLiteral("192.168.50.99")));
        dialog->table()->selectRow(0);
        QCOMPARE(dialog->pairButton()->text(), QStringLiteral("接続"));
        dialog->pairButton()->click();
    });
    QSignalSpy checked(manager, &LanTransferManager::candidateAddressChecked);
    page.searchDevices();
    QVERIFY(checked.wait(5000));
    QCOMPARE(connector.probes, QStringList{QStringLiteral("%1@192.168.50.99:45820").arg(connector.realDeviceId)});
    QCOMPARE(checked.first().at(3).toBool(), deviceReallyMoved);
    QCOMPARE(PeerRegistry::instance()->peer(connector.realDeviceId).lastKnownAddress,
             deviceReallyMoved ? QStringLiteral("192.168.50.99") : QStringLiteral("192.168.50.10"));
    QCOMPARE(networkPageFileHas(LanSettings::peersFilePath(), QStringLiteral("192.168.50.99")), deviceReallyMoved);
    QCOMPARE(connector.pairRequests, 0); // never a pairing or new trust from an answer
}

void TestNetworkSettingsWidget::layoutSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1040x720") << QSize(1040, 720);
    QTest::newRow("640x480") << QSize(640, 480);
}

void TestNetworkSettingsWidget::layoutSizes()
{
    QFETCH(QSize, size);
    LanPeerInfo peer;
    peer.deviceId = QStringLiteral("long-peer");
    peer.displayName = kNetworkPageLongName;
    peer.lastKnownAddress = QStringLiteral("192.168.100.200");
    peer.trusted = true;
    peer.sessionOnly = true;
    PeerRegistry::instance()->setPeers({peer});
    const QStringList problems = PelmoraTest::auditInLanguages(
        [size]() -> std::unique_ptr<QWidget> {
            // As the settings dialog holds it: in a scrolling page.
            auto scroll = std::make_unique<ConstrainedScrollArea>();
            scroll->setWidgetResizable(true);
            scroll->setWidget(new NetworkSettingsWidget());
            scroll->resize(size);
            return scroll;
        },
        {kNetworkPageLongName}, {QStringLiteral("ja"), QStringLiteral("en")},
        QStringLiteral("network-page-%1x%2").arg(size.width()).arg(size.height()));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}


PELMORA_TEST_MAIN(TestNetworkSettingsWidget)
#include "tst_networksettingswidget.moc"
