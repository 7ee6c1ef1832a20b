// A collection notice of the real main window: the marquee board takes it
// while the window is minimised with the board on; otherwise one toast shows
// it, and clicking the toast opens the collection status window.
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "collection/CollectionService.h"
#include "collection/CollectionStatusWindow.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanActivityToast.h"
#include "mainwindow/MainWindow.h"

#include <QHostAddress>
#include <QPlainTextEdit>
#include <QTcpServer>

#include <memory>

class TestMainWindowCollectionNotice : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noticeShowsOneToastThatOpensTheStatusWindow();
    void collectionLinesReachTheLogOnce();
};

void TestMainWindowCollectionNotice::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("mainwindowcollectionnotice"));
    AppSettingsStore::reload();
    QTcpServer probe;
    LanSettings::RuntimeOverrides overrides;
    overrides.enabled = false;
    overrides.port = probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
}

void TestMainWindowCollectionNotice::cleanup()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
}

void TestMainWindowCollectionNotice::noticeShowsOneToastThatOpensTheStatusWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(!window->collectionNoticeToast());

    emit CollectionService::instance()->notifyDifference(QStringLiteral("p1"), QStringLiteral("LAN差分回収"),
                                                         QStringLiteral("録画PC: 3件が回収待ちです"), 3, 1024);
    LanActivityToast *toast = window->collectionNoticeToast();
    QVERIFY(toast);
    QTRY_VERIFY(toast->isVisible());
    QCOMPARE(toast->titleText(), QStringLiteral("LAN差分回収"));
    QCOMPARE(toast->bodyText(), QStringLiteral("録画PC: 3件が回収待ちです"));
    QCOMPARE(toast->hideTimer()->interval(), 8000);

    // A second notice reuses the toast.
    emit CollectionService::instance()->notifyDifference(QStringLiteral("p1"), QStringLiteral("LAN差分回収"),
                                                         QStringLiteral("録画PC: 4件が回収待ちです"), 4, 2048);
    QCOMPARE(window->collectionNoticeToast(), toast);
    QCOMPARE(toast->bodyText(), QStringLiteral("録画PC: 4件が回収待ちです"));

    QVERIFY(!window->collectionStatusWindow());
    emit toast->clicked();
    QVERIFY(window->collectionStatusWindow());
    QTRY_VERIFY(window->collectionStatusWindow()->isVisible());
}

// The LAN interface relays the service's lines; the window adds no second road.
void TestMainWindowCollectionNotice::collectionLinesReachTheLogOnce()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString line = QStringLiteral("[Collection] probe line %1").arg(QCoreApplication::applicationPid());
    emit CollectionService::instance()->logLine(line);
    QTRY_VERIFY(window->logView()->toPlainText().contains(line));
    QCoreApplication::processEvents();
    QCOMPARE(window->logView()->toPlainText().count(line), 1);
}

PELMORA_TEST_MAIN(TestMainWindowCollectionNotice)
#include "tst_mainwindowcollectionnotice.moc"
