#include "TestSupport.h"

#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "app/AppSettingsStore.h"
#include "mainwindow/AppCommandCatalog.h"
#include "mainwindow/MainWindow.h"
#include "marquee/MarqueeController.h"
#include "update/UpdateConfig.h"
#include "update/UpdateManager.h"
#include "update/UpdateTestOverride.h"

#include <QAction>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <memory>

class TestMainWindowServices : public QObject
{
    Q_OBJECT
public slots:
    void captureUrl(const QUrl &url) { m_opened << url; }

private:
    QList<QUrl> m_opened;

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
        // The check reads a local releases document naming the running
        // version: the manual check ends with the "up to date" box.
        QTemporaryDir dir;
        const QString fixture = dir.filePath(QStringLiteral("releases.json"));
        QVERIFY(PelmoraTest::writeFile(
            fixture, QStringLiteral("{\"tag_name\":\"v%1\",\"html_url\":\"https://example.test/r\",\"assets\":[]}")
                         .arg(UpdateConfig::applicationVersion())
                         .toUtf8()));
        UpdateTestOverride values;
        values.apiBase = QStringLiteral("https://127.0.0.1:1");
        values.webBase = values.apiBase;
        values.owner = QStringLiteral("octocat");
        values.fixturePath = fixture;
        UpdateTestOverride::install(values);
        QSignalSpy finished(updates, &UpdateManager::checkFinished);
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);

        QAction *check = window->findChild<QAction *>(QStringLiteral("menu.checkForUpdates"));
        QVERIFY(check && check->isEnabled());
        check->trigger();
        QTRY_COMPARE(finished.size(), 1);
        QTRY_COMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, QStringLiteral("更新"));
        QVERIFY(answerer.boxes.first().text.contains(UpdateConfig::applicationVersion()));

        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "captureUrl");
        QAction *history = window->findChild<QAction *>(QStringLiteral("menu.releaseHistory"));
        QVERIFY(history && history->isEnabled());
        history->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        UpdateTestOverride::clear();
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().scheme(), QStringLiteral("https"));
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

    void commandEntriesAreEnabled()
    {
        // Every command is built: none is held back as pending any more.
        QVERIFY(AppCommandCatalog::pendingIds().isEmpty());
        auto window = std::make_unique<MainWindow>();
        for (const char *id : {"network.collection", "network.send", "network.peers", "network.copyToRemote",
                               "app.settings", "tool.search", "tool.clipboard", "menu.autoSortSettings", "menu.autoSortStatus",
                               "menu.about", "app.quit", "file.copy",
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
