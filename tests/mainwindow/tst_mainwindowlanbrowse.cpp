// The LAN status button of the real main window follows the peers, names
// them as plain text, and the LAN devices menu opens the chosen peer in the
// active panel.
#include "TestSupport.h"

#include "ModalBoxAnswerer.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "mainwindow/MainWindow.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"
#include "settings/AppShortcutManager.h"

#include <QAction>
#include <QApplication>
#include <QHostAddress>
#include <QMenu>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

LanPeerInfo lanBrowseWindowPeer(const QString &id, const QString &name, LanPeerAvailability availability)
{
    LanPeerInfo peer;
    peer.deviceId = id;
    peer.displayName = name;
    peer.trusted = true;
    peer.lastKnownAddress = QStringLiteral("127.0.0.1");
    peer.port = 9; // nothing answers there
    peer.autoConnect = false;
    peer.availability = availability;
    return peer;
}

quint16 lanBrowseWindowFreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Picks the entry at `row` of the next pop-up menu with the keyboard and
// records the entries' texts.
void lanBrowseWindowPickMenuRow(int row, QStringList *texts)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, row, texts] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction *action : menu->actions())
            texts->append(action->text());
        if (row < 0) {
            menu->close();
            return;
        }
        menu->setActiveAction(menu->actions().at(row));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start();
}

} // namespace

class TestMainWindowLanBrowse : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void statusButtonFollowsPeers();
    void devicesMenuOpensChoice();
};

void TestMainWindowLanBrowse::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("mainwindowlanbrowse"));
    AppSettingsStore::reload();
    LanSettings::RuntimeOverrides overrides;
    overrides.enabled = true;
    overrides.port = lanBrowseWindowFreePort();
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
    PeerRegistry::instance()->setPeers({});
    // The LAN introduction would come up as a modal box 800 ms after start.
    LanSettings::setIntroShown(true);
}

void TestMainWindowLanBrowse::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->setPeers({});
}

void TestMainWindowLanBrowse::statusButtonFollowsPeers()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QToolButton *button = window->lanConnectionStatusButton();
    QVERIFY(button);
    QTRY_COMPARE(button->accessibleName(), QStringLiteral("LAN: 相手PC未登録"));

    LanTransferManager::instance()->stopAutoConnectTimerForTesting();
    PeerRegistry::instance()->setPeers(
        {lanBrowseWindowPeer(QStringLiteral("id-a"), QStringLiteral("<b>PC-A</b>"), LanPeerAvailability::Ready),
         lanBrowseWindowPeer(QStringLiteral("id-b"), QStringLiteral("PC-B"), LanPeerAvailability::Lost)});
    emit LanTransferManager::instance()->peersChanged();
    QCOMPARE(button->accessibleName(), QStringLiteral("LAN: 接続済み（<b>PC-A</b>）"));
    // The tooltip shows the name literally: escaped, never markup.
    QVERIFY2(button->toolTip().contains(QStringLiteral("&lt;b&gt;PC-A&lt;/b&gt;: 接続済み")), qPrintable(button->toolTip()));
    QVERIFY(button->toolTip().contains(QStringLiteral("PC-B: 切断")));
    QVERIFY(button->toolTip().contains(QStringLiteral("クリックでネットワーク設定を開きます")));
    QVERIFY(!button->toolTip().contains(QStringLiteral("<b>")));

    // Nothing changed: the icon is not drawn again.
    const qint64 key = button->icon().cacheKey();
    window->updateLanConnectionStatusIcon();
    QCOMPARE(button->icon().cacheKey(), key);
    PeerRegistry::instance()->setPeers(
        {lanBrowseWindowPeer(QStringLiteral("id-b"), QStringLiteral("PC-B"), LanPeerAvailability::Lost)});
    emit LanTransferManager::instance()->peersChanged();
    QCOMPARE(button->accessibleName(), QStringLiteral("LAN: オフライン"));
    QVERIFY(button->icon().cacheKey() != key);
}

void TestMainWindowLanBrowse::devicesMenuOpensChoice()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    LanTransferManager::instance()->stopAutoConnectTimerForTesting();
    PeerRegistry::instance()->setPeers(
        {lanBrowseWindowPeer(QStringLiteral("id-a"), QStringLiteral("A&B"), LanPeerAvailability::Lost),
         lanBrowseWindowPeer(QStringLiteral("id-b"), QStringLiteral("PC-B"), LanPeerAvailability::Lost)});

    QAction *openPeer = AppShortcutManager::instance().actionFor(QStringLiteral("network.openPeer"));
    QVERIFY(openPeer);
    QVERIFY(openPeer->isEnabled());
    QAction *refreshRemote = AppShortcutManager::instance().actionFor(QStringLiteral("network.refreshRemote"));
    QVERIFY(refreshRemote && refreshRemote->isEnabled());
    FilePanel *panel = window->panelManager()->activePanel();
    QVERIFY(panel);

    // The peers have no secret here: the LAN interface asks whether to pair
    // again, and the answer is no.
    PelmoraTest::ModalBoxAnswerer rePairing(QMessageBox::No);
    // Closed without a choice: nothing changes.
    QStringList texts;
    lanBrowseWindowPickMenuRow(-1, &texts);
    openPeer->trigger();
    QTRY_COMPARE(texts, (QStringList{QStringLiteral("A&&B"), QStringLiteral("PC-B")}));
    QVERIFY(!panel->isRemoteMode());

    texts.clear();
    lanBrowseWindowPickMenuRow(1, &texts);
    openPeer->trigger();
    QTRY_VERIFY(panel->isRemoteMode());
    QCOMPARE(panel->remoteDeviceId(), QStringLiteral("id-b"));
    QCOMPARE(panel->panelTitle(), QStringLiteral("[LAN] PC-B"));
    // The remote refresh command keeps the panel on the peer.
    refreshRemote->trigger();
    QVERIFY(panel->isRemoteMode());
}

PELMORA_TEST_MAIN(TestMainWindowLanBrowse)
#include "tst_mainwindowlanbrowse.moc"
