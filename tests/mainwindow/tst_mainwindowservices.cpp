#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "marquee/MarqueeController.h"
#include "update/UpdateManager.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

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

    void aboutBoxPassesTheLayoutAudit()
    {
        // The box's body follows the language setting; title and button follow
        // the translator, which the audit switches.
        int run = 0;
        const QStringList languages{QStringLiteral("ja"), QStringLiteral("en")};
        const QStringList problems = PelmoraTest::auditInLanguages(
            [&run, &languages]() -> std::unique_ptr<QWidget> {
                AppSettingsStore::setValue(QStringLiteral("startup/language"), languages.value(run++));
                std::unique_ptr<QMessageBox> box = MainWindow::createAboutBox(nullptr);
                box->show();
                return box;
            },
            {}, languages, QStringLiteral("mainwindow-aboutbox"));
        AppSettingsStore::setValue(QStringLiteral("startup/language"), QStringLiteral("ja"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void pendingEntriesAreDisabled()
    {
        auto window = std::make_unique<MainWindow>();
        for (const char *id : {"menu.autoSortStatus"}) {
            QAction *action = window->findChild<QAction *>(QLatin1String(id));
            QVERIFY2(action, id);
            QVERIFY2(!action->isEnabled(), id);
        }
        for (const char *id : {"app.settings", "tool.search", "tool.clipboard", "menu.autoSortSettings", "menu.about", "app.quit", "file.copy",
                               "menu.resetLayout", "menu.changeDataDirectory", "menu.openDataDirectory",
                               "menu.exportSortRules", "menu.importSortRules", "app.help"}) {
            QAction *action = window->findChild<QAction *>(QLatin1String(id));
            QVERIFY2(action, id);
            QVERIFY2(action->isEnabled(), id);
        }
    }
};

PELMORA_TEST_MAIN(TestMainWindowServices)
#include "tst_mainwindowservices.moc"
