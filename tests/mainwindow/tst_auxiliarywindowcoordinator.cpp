#include "TestSupport.h"

#include "mainwindow/AuxiliaryWindowCoordinator.h"
#include "mainwindow/MainWindow.h"
#include "marquee/MarqueeController.h"
#include "orchestration/TransferExecutionManager.h"

#include <QDialog>
#include <QMainWindow>
#include <QSignalSpy>

#include <memory>

class TestAuxiliaryWindowCoordinator : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        coordinator()->resetForTesting();
        m_host = std::make_unique<QMainWindow>();
        m_host->setObjectName(QStringLiteral("FakeHost"));
        coordinator()->attachHost(m_host.get());
    }

    void cleanup()
    {
        coordinator()->resetForTesting();
        m_host.reset();
    }

    void minimiseAndRestore_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("revealWhileMinimised");
        QTest::addColumn<bool>("backgroundCollection");
        QTest::addColumn<bool>("deleteBeforeRestore");
        QTest::addColumn<bool>("hiddenFlag");
        QTest::addColumn<bool>("shownAfterRestore");

        const QString local = AuxiliaryWindowCoordinator::kProgressLocal;
        const QString lan = AuxiliaryWindowCoordinator::kProgressLan;
        const QString collection = AuxiliaryWindowCoordinator::kCollectionStatus;
        const QString watch = AuxiliaryWindowCoordinator::kWatchStatus;
        //                                                   key  visible modal busy  reveal backgr delete  flag   shown
        QTest::newRow("local running comes back") << local << true << false << true << false << false << false << true << true;
        QTest::newRow("local finished stays hidden") << local << true << false << false << false << false << false << true << false;
        QTest::newRow("local not visible stays hidden") << local << false << false << true << false << false << false << false << false;
        QTest::newRow("local revealed while minimised") << local << false << false << true << true << false << false << false << true;
        QTest::newRow("local revealed but finished") << local << false << false << false << true << false << false << false << false;
        QTest::newRow("modal dialog is never hidden") << local << true << true << true << false << false << false << false << true;
        QTest::newRow("lan running comes back") << lan << true << false << true << false << false << false << true << true;
        QTest::newRow("lan background collection stays hidden") << lan << true << false << true << false << true << false << true << false;
        QTest::newRow("lan background collection revealed") << lan << true << false << true << true << true << false << true << true;
        QTest::newRow("collection status comes back idle") << collection << true << false << false << false << false << false << true << true;
        QTest::newRow("watch status comes back idle") << watch << true << false << false << false << false << false << true << true;
        QTest::newRow("watch status deleted meanwhile") << watch << true << false << false << false << false << true << true << false;
        QTest::newRow("unknown key is left alone") << QStringLiteral("other.window") << true << false << true << false << false << false << false << true;
    }

    void minimiseAndRestore()
    {
        QFETCH(QString, key);
        QFETCH(bool, visible);
        QFETCH(bool, modal);
        QFETCH(bool, busy);
        QFETCH(bool, revealWhileMinimised);
        QFETCH(bool, backgroundCollection);
        QFETCH(bool, deleteBeforeRestore);
        QFETCH(bool, hiddenFlag);
        QFETCH(bool, shownAfterRestore);

        AuxiliaryWindowCoordinator *c = coordinator();
        c->setBusyTestForTesting([key, busy](const QString &asked) { return asked == key && busy; });
        c->setCollectionStateForTesting([backgroundCollection](bool *background) {
            if (background)
                *background = backgroundCollection;
            return backgroundCollection;
        });
        QPointer<QWidget> window = modal ? new QDialog : new QWidget;
        if (modal)
            window->setWindowModality(Qt::ApplicationModal);
        c->registerWindow(key, window);
        if (visible)
            window->show();

        m_host->setWindowState(Qt::WindowMinimized);
        c->onHostWindowStateChanged();
        QVERIFY(c->isHiddenForMinimize());
        QCOMPARE(c->hiddenFlag(key), hiddenFlag);
        QCOMPARE(window->isVisible(), visible && !hiddenFlag);
        // A second minimised notice changes nothing.
        c->onHostWindowStateChanged();
        QCOMPARE(c->hiddenFlag(key), hiddenFlag);

        if (revealWhileMinimised)
            c->revealProgressForUser();
        if (deleteBeforeRestore)
            delete window.data();

        m_host->setWindowState(Qt::WindowNoState);
        c->onHostWindowStateChanged();
        QVERIFY(!c->isHiddenForMinimize());
        QVERIFY(!c->hiddenFlag(key));
        QVERIFY(!c->userRevealed(key));
        if (window)
            QCOMPARE(window->isVisible(), shownAfterRestore);
        else
            QVERIFY(!shownAfterRestore);
        delete window.data();
    }

    void minimiseWithNothingRegistered()
    {
        AuxiliaryWindowCoordinator *c = coordinator();
        m_host->setWindowState(Qt::WindowMinimized);
        c->onHostWindowStateChanged();
        QVERIFY(c->isHiddenForMinimize());
        for (const QString &key : {AuxiliaryWindowCoordinator::kProgressLocal, AuxiliaryWindowCoordinator::kProgressLan,
                                   AuxiliaryWindowCoordinator::kCollectionStatus, AuxiliaryWindowCoordinator::kWatchStatus})
            QVERIFY(!c->hiddenFlag(key));
        m_host->setWindowState(Qt::WindowMaximized);
        c->onHostWindowStateChanged();
        QVERIFY(!c->isHiddenForMinimize());
        // Normal to maximised restores nothing and hides nothing.
        m_host->setWindowState(Qt::WindowNoState);
        c->onHostWindowStateChanged();
        QVERIFY(!c->isHiddenForMinimize());
    }

    void registrationRules()
    {
        AuxiliaryWindowCoordinator *c = coordinator();
        QWidget window;
        c->registerWindow(QString(), &window);
        QVERIFY(!c->windowFor(QString()));
        c->registerWindow(QStringLiteral("watch.status"), &window);
        c->noteUserReveal(QStringLiteral("watch.status"));
        QCOMPARE(c->windowFor(QStringLiteral("watch.status")), &window);
        c->registerWindow(QStringLiteral("watch.status"), nullptr);
        QVERIFY(!c->windowFor(QStringLiteral("watch.status")));
        QVERIFY(c->userRevealed(QStringLiteral("watch.status")));
        c->registerWindow(QStringLiteral("watch.status"), &window);
        c->unregisterWindow(QStringLiteral("watch.status"));
        QVERIFY(!c->windowFor(QStringLiteral("watch.status")));
        QVERIFY(!c->userRevealed(QStringLiteral("watch.status")));
        {
            QWidget gone;
            c->registerWindow(QStringLiteral("progress.local"), &gone);
        }
        QVERIFY(!c->windowFor(QStringLiteral("progress.local")));
    }

    void withoutAHostTheRouterAnswers()
    {
        AuxiliaryWindowCoordinator *c = coordinator();
        c->attachHost(nullptr);
        QVERIFY(!c->isHostMinimized());
        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        c->attachHost(nullptr);
        window->setWindowState(Qt::WindowMinimized);
        QVERIFY(c->isHostMinimized());
        QVERIFY(c->suppressAutoShow());
        c->attachHost(m_host.get());
        QVERIFY(!c->isHostMinimized());
        auto *host = new QMainWindow;
        c->attachHost(host);
        host->setWindowState(Qt::WindowMinimized);
        QVERIFY(c->isHostMinimized());
        delete host;
        QVERIFY(!c->host());
        QVERIFY(c->isHostMinimized()); // the real main window, minimised above
    }

    void revealProgressEmitsTheSignal()
    {
        QSignalSpy spy(coordinator(), &AuxiliaryWindowCoordinator::userRevealProgressRequested);
        coordinator()->revealProgressForUser();
        QCOMPARE(spy.count(), 1);
        QVERIFY(coordinator()->userRevealed(AuxiliaryWindowCoordinator::kProgressLocal));
        QVERIFY(coordinator()->userRevealed(AuxiliaryWindowCoordinator::kProgressLan));
    }

    void mainWindowStateReachesTheCoordinatorBeforeTheMarquee()
    {
        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(coordinator()->host(), window.get());
        QWidget progress;
        coordinator()->registerWindow(AuxiliaryWindowCoordinator::kWatchStatus, &progress);
        progress.show();
        QList<bool> hiddenWhenMarqueeHeard;
        auto connection = connect(MarqueeController::instance(), &MarqueeController::mainWindowStateSynced, this,
                                  [&]() { hiddenWhenMarqueeHeard << coordinator()->isHiddenForMinimize(); });
        window->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!hiddenWhenMarqueeHeard.isEmpty());
        // The coordinator had already hidden the status window.
        QVERIFY(hiddenWhenMarqueeHeard.last());
        QVERIFY(!progress.isVisible());
        window->setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!hiddenWhenMarqueeHeard.last());
        QVERIFY(progress.isVisible());
        disconnect(connection);
    }

private:
    static AuxiliaryWindowCoordinator *coordinator() { return AuxiliaryWindowCoordinator::instance(); }
    std::unique_ptr<QMainWindow> m_host;
};

PELMORA_TEST_MAIN(TestAuxiliaryWindowCoordinator)
#include "tst_auxiliarywindowcoordinator.moc"
