#include "TestSupport.h"

#include "mainwindow/MainWindow.h"
#include "marquee/MarqueeController.h"
#include "update/UpdateManager.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <memory>

class TestMainWindowServices : public QObject
{
    Q_OBJECT
private slots:
    void marqueeRemembersAndForgetsTheWindow()
    {
        auto window = std::make_unique<MainWindow>();
        QCOMPARE(MarqueeController::instance()->mainWindow(), window.get());
        MarqueeController::instance()->detachMainWindow(nullptr);
        QCOMPARE(MarqueeController::instance()->mainWindow(), window.get());
        window.reset();
        QCOMPARE(MarqueeController::instance()->mainWindow(), nullptr);
    }

    void updateEntriesOfTheHelpMenu()
    {
        auto window = std::make_unique<MainWindow>();
        UpdateManager *updates = UpdateManager::instance();
        QStringList informed;
        QList<QUrl> opened;
        updates->setInformationPresenter(
            [&informed](QWidget *, const QString &title, const QString &text) { informed << title << text; });
        updates->setUrlOpener([&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        QSignalSpy finished(updates, &UpdateManager::checkFinished);

        QAction *check = window->findChild<QAction *>(QStringLiteral("menu.checkForUpdates"));
        QVERIFY(check && check->isEnabled());
        check->trigger();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(informed.value(0), QStringLiteral("更新を確認"));
        QVERIFY(!informed.value(1).isEmpty());

        QAction *history = window->findChild<QAction *>(QStringLiteral("menu.releaseHistory"));
        QVERIFY(history && history->isEnabled());
        history->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().scheme(), QStringLiteral("https"));

        updates->setInformationPresenter({});
        updates->setUrlOpener({});
    }

    void pendingEntriesAreDisabled()
    {
        auto window = std::make_unique<MainWindow>();
        for (const char *id : {"menu.changeDataDirectory", "menu.exportSortRules", "menu.resetLayout",
                               "menu.autoSortStatus", "tool.search", "app.help"}) {
            QAction *action = window->findChild<QAction *>(QLatin1String(id));
            QVERIFY2(action, id);
            QVERIFY2(!action->isEnabled(), id);
        }
        for (const char *id : {"app.settings", "menu.autoSortSettings", "menu.about", "app.quit", "file.copy"}) {
            QAction *action = window->findChild<QAction *>(QLatin1String(id));
            QVERIFY2(action, id);
            QVERIFY2(action->isEnabled(), id);
        }
    }
};

PELMORA_TEST_MAIN(TestMainWindowServices)
#include "tst_mainwindowservices.moc"
