#include "TestSupport.h"

#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanDiscoveryClient.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanDeviceDiscoveryDialog.h"
#include "lan/ui/LanPairingDialog.h"
#include "lan/ui/LanPeerEditDialog.h"
#include "lan/ui/LanReceiveConfirmDialog.h"
#include "lan/ui/LanSendDialog.h"
#include "lan/ui/LanShareEditDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const QString kLanDialogsLongName = QString(120, QChar(0x540D)) + QStringLiteral("-PC-end"); // 128 units

QByteArray lanDialogsAnswer(const QString &requestId, const QString &deviceId, const QString &name, int protocol = 3)
{
    return LanDiscoveryProtocol::buildDiscoverResponse(requestId, deviceId, name, QStringLiteral("desktop"),
                                                       QStringLiteral("linux"), 45820, protocol);
}

// Runs `answer` on the next modal QFileDialog, from the event loop.
void lanDialogsAnswerFolderDialog(const std::function<void(QFileDialog *)> &answer)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer]() {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start(10);
}

LanPeerInfo lanDialogsPeer(const QString &id, const QString &name)
{
    LanPeerInfo peer;
    peer.deviceId = id;
    peer.displayName = name;
    peer.lastKnownAddress = QStringLiteral("192.168.1.40");
    peer.trusted = true;
    return peer;
}

} // namespace

class TestLanDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void connectDialog();
    void discoveryButtonsPerKind();
    void discoveryKeepsChosenDevice();
    void discoveryStatusAndTooltip();
    void sendDialogFields();
    void pairingDialog();
    void receiveDialog();
    void receiveDialogBrowse();
    void peerEditRoundTrip();
    void shareEditBlankFields_data();
    void shareEditBlankFields();
    void shareEditRiskyFolder_data();
    void shareEditRiskyFolder();
    void layouts_data();
    void layouts();
};

void TestLanDialogs::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("landialogs"));
    AppSettingsStore::reload();
    PeerRegistry::instance()->setPeers({});
}

void TestLanDialogs::connectDialog()
{
    LanConnectDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("LanConnectDialog"));
    QCOMPARE(dialog.port(), quint16(45820));
    dialog.hostEdit()->setText(QStringLiteral("   "));
    QVERIFY(dialog.host().isEmpty()); // callers refuse to pair with this
    dialog.setHost(QStringLiteral(" 10.0.0.8 "));
    dialog.setPort(46001);
    QCOMPARE(dialog.host(), QStringLiteral("10.0.0.8"));
    QCOMPARE(dialog.port(), quint16(46001));
}

void TestLanDialogs::discoveryButtonsPerKind()
{
    PeerRegistry::instance()->setPeers({lanDialogsPeer(QStringLiteral("paired"), QStringLiteral("P"))});
    LanDeviceDiscoveryDialog dialog;
    dialog.client()->setBroadcastTargetSourceForTest(
        []() { return QList<LanDiscoveryBroadcastTarget>{{QStringLiteral("lo"), QStringLiteral("127.0.0.1")}}; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.table()->rowCount(), 0);
    QVERIFY(!dialog.pairButton()->isEnabled());
    LanDiscoveryClient *client = dialog.client();
    const QString id = client->requestId();
    QVERIFY(!id.isEmpty()); // the first show started a search
    QVERIFY(client->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("new"), QStringLiteral("New")),
                                          QHostAddress(QStringLiteral("192.168.1.21"))));
    QVERIFY(client->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("paired"), QStringLiteral("Paired")),
                                          QHostAddress(QStringLiteral("192.168.1.22"))));
    QVERIFY(client->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("old"), QStringLiteral("Old"), 2),
                                          QHostAddress(QStringLiteral("192.168.1.23"))));
    QCOMPARE(dialog.table()->rowCount(), 3);
    QCOMPARE(dialog.table()->item(0, 3)->text(), QStringLiteral("ペアリング可能"));
    QCOMPARE(dialog.table()->item(1, 3)->text(), QStringLiteral("ペアリング済み"));
    QCOMPARE(dialog.table()->item(2, 3)->text(), QStringLiteral("非対応バージョン"));
    QCOMPARE(dialog.table()->item(0, 1)->text(), QStringLiteral("Linux"));

    dialog.table()->selectRow(0);
    QCOMPARE(dialog.pairButton()->text(), QStringLiteral("ペアリング"));
    QVERIFY(dialog.pairButton()->isEnabled());
    dialog.table()->selectRow(1);
    QCOMPARE(dialog.pairButton()->text(), QStringLiteral("接続"));
    QVERIFY(dialog.pairButton()->isEnabled());
    dialog.table()->selectRow(2);
    QCOMPARE(dialog.pairButton()->text(), QStringLiteral("ペアリング"));
    QVERIFY(!dialog.pairButton()->isEnabled());
    // Double-clicking an unusable device does not close the dialog.
    emit dialog.table()->cellDoubleClicked(2, 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    dialog.table()->selectRow(1);
    dialog.pairButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedDevice().deviceId, QStringLiteral("paired"));
}

void TestLanDialogs::discoveryKeepsChosenDevice()
{
    LanDeviceDiscoveryDialog dialog;
    dialog.client()->setBroadcastTargetSourceForTest(
        []() { return QList<LanDiscoveryBroadcastTarget>{{QStringLiteral("lo"), QStringLiteral("127.0.0.1")}}; });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    LanDiscoveryClient *client = dialog.client();
    const QString id = client->requestId();
    client->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("a"), QStringLiteral("A")),
                                  QHostAddress(QStringLiteral("10.0.0.1")));
    client->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("b"), QStringLiteral("B")),
                                  QHostAddress(QStringLiteral("10.0.0.2")));
    dialog.table()->selectRow(1);
    // New and repeated answers rebuild every row; the chosen device stays chosen.
    client->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("c"), QStringLiteral("C")),
                                  QHostAddress(QStringLiteral("10.0.0.3")));
    client->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("b"), QStringLiteral("B2")),
                                  QHostAddress(QStringLiteral("10.0.9.2")));
    client->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("a"), QStringLiteral("A2")),
                                  QHostAddress(QStringLiteral("10.0.0.1")));
    QCOMPARE(dialog.selectedDevice().deviceId, QStringLiteral("b"));
    QCOMPARE(dialog.table()->item(dialog.table()->currentRow(), 0)->text(), QStringLiteral("B2"));
    // A new search forgets the choice.
    dialog.searchAgainButton()->click();
    QCOMPARE(dialog.table()->rowCount(), 0);
    QVERIFY(dialog.selectedDevice().deviceId.isEmpty());
    QVERIFY(!dialog.pairButton()->isEnabled());
}

void TestLanDialogs::discoveryStatusAndTooltip()
{
    LanSettings::setPort(9); // nobody answers on the discard port
    LanDeviceDiscoveryDialog dialog;
    dialog.client()->setBroadcastTargetSourceForTest(
        []() { return QList<LanDiscoveryBroadcastTarget>{{QStringLiteral("lo"), QStringLiteral("127.0.0.1")}}; });
    QSignalSpy finished(dialog.client(), &LanDiscoveryClient::searchFinished);
    dialog.show();
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("検索中...（0 台）"));
    const QString id = dialog.client()->requestId();
    dialog.client()->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("a"), QStringLiteral("<b>A</b>\u202Eevil")),
                                           QHostAddress(QStringLiteral("10.0.0.1")));
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("検索中...（1 台）"));
    QVERIFY(dialog.table()->item(0, 0)->toolTip().isEmpty());
    // Shown literally, without the direction override.
    QCOMPARE(dialog.table()->item(0, 0)->text(), QStringLiteral("<b>A</b>evil"));
    dialog.client()->ingestResponseForTest(lanDialogsAnswer(id, QStringLiteral("a"), QStringLiteral("A")),
                                           QHostAddress(QStringLiteral("10.0.1.1")));
    QVERIFY(dialog.table()->item(0, 0)->toolTip().contains(QStringLiteral("10.0.0.1, 10.0.1.1")));
    QVERIFY(finished.wait(10000));
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("1 台見つかりました"));
    dialog.searchAgainButton()->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("デバイスは見つかりませんでした"));
}

void TestLanDialogs::sendDialogFields()
{
    {
        LanSendDialog dialog({});
        QCOMPARE(dialog.targetCombo()->count(), 1);
        QCOMPARE(dialog.targetCombo()->itemText(0), QStringLiteral("IPアドレス指定"));
        QVERIFY(dialog.useManualAddress());
        QVERIFY(dialog.hostEdit()->isEnabled() && dialog.portSpin()->isEnabled());
    }
    LanSendDialog dialog({lanDialogsPeer(QStringLiteral("id-1"), QStringLiteral("書斎")),
                          lanDialogsPeer(QStringLiteral("id-2"), QString())});
    QCOMPARE(dialog.targetCombo()->count(), 3);
    QCOMPARE(dialog.targetCombo()->itemText(2), QStringLiteral("id-2"));
    QCOMPARE(dialog.selectedDeviceId(), QStringLiteral("id-1"));
    QVERIFY(!dialog.hostEdit()->isEnabled() && !dialog.portSpin()->isEnabled());
    dialog.targetCombo()->setCurrentIndex(0);
    QVERIFY(dialog.useManualAddress());
    QVERIFY(dialog.hostEdit()->isEnabled() && dialog.portSpin()->isEnabled());
    dialog.hostEdit()->setText(QStringLiteral(" 10.1.1.1 "));
    QCOMPARE(dialog.manualHost(), QStringLiteral("10.1.1.1"));
    dialog.targetCombo()->setCurrentIndex(2);
    QVERIFY(!dialog.hostEdit()->isEnabled());
}

void TestLanDialogs::pairingDialog()
{
    LanPairingDialog dialog;
    QCOMPARE(dialog.codeLabel()->text(), QStringLiteral("------"));
    QVERIFY(dialog.persistentTrust());
    dialog.setPeerName(QStringLiteral("<i>居間</i>\r\n"));
    dialog.setCode(QStringLiteral("123456"));
    dialog.setAddress(QStringLiteral("192.168.1.77"));
    dialog.setDeviceId(QStringLiteral("dev-77"));
    QCOMPARE(dialog.peerLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.peerLabel()->text(), QStringLiteral("<i>居間</i> とペアリング"));
    QCOMPARE(dialog.codeLabel()->text(), QStringLiteral("123456"));
    // Which machine asks: address and device id beside the code.
    QVERIFY(dialog.originLabel()->text().contains(QStringLiteral("192.168.1.77")));
    QVERIFY(dialog.originLabel()->text().contains(QStringLiteral("dev-77")));
    dialog.trustCheck()->setChecked(false);
    QVERIFY(!dialog.persistentTrust());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestLanDialogs::receiveDialog()
{
    LanSettings::setLastReceiveDirectory(QStringLiteral("/srv/in"));
    LanReceiveConfirmDialog dialog;
    QCOMPARE(dialog.destinationDirectory(), QStringLiteral("/srv/in"));
    QCOMPARE(dialog.duplicatePolicy(), TransferDuplicatePolicy::Ask);
    dialog.setOffer(QStringLiteral("居間"), 2, -5, {QStringLiteral("a.ts"), QStringLiteral("b\u202E.ts")});
    const QString zero = QLocale().formattedDataSize(0, 2, QLocale::DataSizeTraditionalFormat);
    QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("居間 からファイルを受信します\n2 項目\n%1").arg(zero));
    QCOMPARE(dialog.itemList()->count(), 2);
    QCOMPARE(dialog.itemList()->item(1)->text(), QStringLiteral("b.ts"));
    dialog.setOffer(QStringLiteral("x"), 0, 3 * 1024 * 1024, {});
    QCOMPARE(dialog.itemList()->count(), 0);
    QVERIFY(dialog.summaryLabel()->text().endsWith(
        QLocale().formattedDataSize(3 * 1024 * 1024, 2, QLocale::DataSizeTraditionalFormat)));
    dialog.overwriteButton()->setChecked(true);
    QCOMPARE(dialog.duplicatePolicy(), TransferDuplicatePolicy::Overwrite);
    dialog.skipButton()->setChecked(true);
    QCOMPARE(dialog.duplicatePolicy(), TransferDuplicatePolicy::Skip);
    dialog.renameButton()->setChecked(true);
    QCOMPARE(dialog.duplicatePolicy(), TransferDuplicatePolicy::Rename);
    dialog.askButton()->setChecked(true);
    QCOMPARE(dialog.duplicatePolicy(), TransferDuplicatePolicy::Ask);
}

void TestLanDialogs::receiveDialogBrowse()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    LanReceiveConfirmDialog dialog;
    dialog.destinationEdit()->setText(QStringLiteral("/srv/in"));
    lanDialogsAnswerFolderDialog([](QFileDialog *picker) { picker->reject(); });
    dialog.browseDestination();
    QCOMPARE(dialog.destinationDirectory(), QStringLiteral("/srv/in")); // cancelled: unchanged
    const QString chosen = folder.path();
    lanDialogsAnswerFolderDialog([chosen](QFileDialog *picker) {
        // In folder mode the dialog answers with the folder it shows.
        picker->setDirectory(chosen);
        if (auto *name = picker->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->clear();
        static_cast<QDialog *>(picker)->done(QDialog::Accepted);
    });
    dialog.browseDestination();
    QCOMPARE(dialog.destinationDirectory(), chosen);
}

void TestLanDialogs::peerEditRoundTrip()
{
    LanPeerEditDialog dialog;
    LanPeerInfo peer = lanDialogsPeer(QStringLiteral("dev-9"), QStringLiteral("書斎"));
    peer.port = 0;
    peer.autoConnect = false;
    peer.appVersion = QStringLiteral("1.10.0");
    peer.platform = QStringLiteral("linux");
    peer.trusted = false;
    dialog.setPeer(peer);
    QCOMPARE(dialog.portSpin()->value(), 45820);
    QVERIFY(dialog.persistentButton()->isChecked());
    QVERIFY(!dialog.autoConnectCheck()->isChecked());
    dialog.nameEdit()->setText(QStringLiteral("  新しい名前 "));
    dialog.addressEdit()->setText(QStringLiteral(" 10.0.0.9 "));
    dialog.sessionOnlyButton()->setChecked(true);
    const LanPeerInfo edited = dialog.peer();
    QCOMPARE(edited.deviceId, QStringLiteral("dev-9"));
    QCOMPARE(edited.displayName, QStringLiteral("新しい名前"));
    QCOMPARE(edited.lastKnownAddress, QStringLiteral("10.0.0.9"));
    QCOMPARE(edited.port, quint16(45820));
    QVERIFY(edited.trusted);
    QVERIFY(edited.sessionOnly);
    QVERIFY(!edited.autoConnect);
    QCOMPARE(edited.appVersion, QStringLiteral("1.10.0"));
    QCOMPARE(edited.platform, QStringLiteral("linux"));
}

void TestLanDialogs::shareEditBlankFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::newRow("blank name") << QStringLiteral("   ") << QStringLiteral("/tmp");
    QTest::newRow("blank folder") << QStringLiteral("Videos") << QStringLiteral("  ");
    QTest::newRow("both empty") << QString() << QString();
}

void TestLanDialogs::shareEditBlankFields()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    LanShareEditDialog dialog;
    dialog.nameEdit()->setText(name);
    dialog.folderEdit()->setText(folder);
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    dialog.tryAccept();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.first().title, QStringLiteral("共有フォルダ"));
    QCOMPARE(answerer.boxes.first().text, QStringLiteral("共有名とフォルダーを指定してください。"));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestLanDialogs::shareEditRiskyFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("root, no") << QStringLiteral("/") << int(QMessageBox::No) << true << false;
    QTest::newRow("root with blank, no") << QStringLiteral("/ ") << int(QMessageBox::No) << true << false;
    QTest::newRow("root with blank, yes") << QStringLiteral(" / ") << int(QMessageBox::Yes) << true << true;
    QTest::newRow("home with blank, no") << QDir::homePath() + QStringLiteral(" ") << int(QMessageBox::No) << true
                                         << false;
    QTest::newRow("home via dot-dot, no") << QDir::homePath() + QStringLiteral("/x/..") << int(QMessageBox::No) << true
                                          << false;
    QTest::newRow("plain folder") << QDir::homePath() + QStringLiteral("/Videos ") << int(QMessageBox::No) << false
                                  << true;
}

void TestLanDialogs::shareEditRiskyFolder()
{
    QFETCH(QString, folder);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, accepted);
    LanShareEditDialog dialog;
    dialog.nameEdit()->setText(QStringLiteral("Share"));
    dialog.folderEdit()->setText(folder);
    PelmoraTest::ModalBoxAnswerer answerer{QMessageBox::StandardButton(answer)};
    dialog.tryAccept();
    QCOMPARE(answerer.boxes.size(), asked ? 1 : 0);
    if (asked)
        QVERIFY(answerer.boxes.first().text.endsWith(QStringLiteral("\nこのフォルダーを共有しますか？")));
    QCOMPARE(dialog.result(), int(accepted ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(dialog.folderEdit()->text(), folder); // left for another choice
    const LanShare share = dialog.share();
    QVERIFY(share.id.isEmpty());
    QCOMPARE(share.localPath, folder.trimmed());
    LanShare existing;
    existing.id = QStringLiteral("videos");
    existing.displayName = QStringLiteral("Videos");
    existing.localPath = QStringLiteral("/srv/v");
    existing.permissions = LanSharePermission::ReadWrite;
    dialog.setShare(existing);
    QVERIFY(dialog.readWriteButton()->isChecked());
    QCOMPARE(dialog.share().id, QStringLiteral("videos"));
    QCOMPARE(dialog.share().permissions, LanSharePermission::ReadWrite);
}

void TestLanDialogs::layouts_data()
{
    QTest::addColumn<QString>("which");
    for (const char *name : {"connect", "discovery", "send", "pairing", "receive", "peerEdit", "shareEdit"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLanDialogs::layouts()
{
    QFETCH(QString, which);
    LanPeerInfo longPeer = lanDialogsPeer(QStringLiteral("long-peer"), kLanDialogsLongName);
    PeerRegistry::instance()->setPeers({longPeer});
    const QStringList problems = PelmoraTest::auditInLanguages(
        [which, longPeer]() -> std::unique_ptr<QWidget> {
            if (which == QLatin1String("connect"))
                return std::make_unique<LanConnectDialog>();
            if (which == QLatin1String("discovery")) {
                auto dialog = std::make_unique<LanDeviceDiscoveryDialog>();
                dialog->client()->setBroadcastTargetSourceForTest([]() {
                    return QList<LanDiscoveryBroadcastTarget>{{QStringLiteral("lo"), QStringLiteral("127.0.0.1")}};
                });
                dialog->show(); // starts the search whose answers the table lists
                dialog->client()->ingestResponseForTest(
                    lanDialogsAnswer(dialog->client()->requestId(), QStringLiteral("long-peer"), kLanDialogsLongName),
                    QHostAddress(QStringLiteral("192.168.100.200")));
                dialog->client()->ingestResponseForTest(
                    lanDialogsAnswer(dialog->client()->requestId(), QStringLiteral("long-peer"), kLanDialogsLongName),
                    QHostAddress(QStringLiteral("192.168.100.201")));
                dialog->table()->selectRow(0);
                return dialog;
            }
            if (which == QLatin1String("send"))
                return std::make_unique<LanSendDialog>(QList<LanPeerInfo>{longPeer});
            if (which == QLatin1String("pairing")) {
                auto dialog = std::make_unique<LanPairingDialog>();
                dialog->setPeerName(kLanDialogsLongName);
                dialog->setCode(QStringLiteral("482913"));
                dialog->setAddress(QStringLiteral("192.168.100.200"));
                dialog->setDeviceId(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
                return dialog;
            }
            if (which == QLatin1String("receive")) {
                auto dialog = std::make_unique<LanReceiveConfirmDialog>();
                dialog->setOffer(kLanDialogsLongName, 3, 123456789,
                                 {kLanDialogsLongName + QStringLiteral(".ts"), QStringLiteral("b.ts"), QStringLiteral("c")});
                return dialog;
            }
            if (which == QLatin1String("peerEdit")) {
                auto dialog = std::make_unique<LanPeerEditDialog>();
                dialog->setPeer(longPeer);
                return dialog;
            }
            auto dialog = std::make_unique<LanShareEditDialog>();
            LanShare share;
            share.displayName = QStringLiteral("Videos");
            share.localPath = QStringLiteral("/srv/video");
            dialog->setShare(share);
            return dialog;
        },
        // Long peer names are elided or scrolled by design.
        {kLanDialogsLongName, QStringLiteral("LanPeerEditDialog")}, {QStringLiteral("ja"), QStringLiteral("en")},
        QStringLiteral("lan-dialog-") + which);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestLanDialogs)
#include "tst_landialogs.moc"
