#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowUiStateManager.h"
#include "mainwindow/QuickActionBar.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"
#include "panels/FilePanelToolbar.h"
#include "panels/ToolPanelWidget.h"
#include "search/DuplicateFileCard.h"
#include "search/DuplicateSearchWindow.h"
#include "search/SearchController.h"
#include "search/SearchCriteria.h"
#include "search/SearchResultPanel.h"
#include "settings/SettingsDialog.h"
#include "settings/pages/GeneralSettingsPage.h"
#include "watch/WatchSettingsWidget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <memory>

namespace {
void panelAreaSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

bool panelAreaSettled(MainWindow *window)
{
    return QTest::qWaitFor([window] { return !window->relayoutTimer()->isActive(); }, PELMORA_TEST_WAIT_MS);
}

std::unique_ptr<MainWindow> shownPanelAreaWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !panelAreaSettled(window.get()))
        return nullptr;
    QCoreApplication::processEvents();
    return window;
}

// What keeps a panel from being used: off screen, not in the panel area,
// squeezed below its least size. One line per problem.
QStringList panelAreaProblems(MainWindow *window)
{
    QStringList problems;
    FilePanelManager *manager = window->panelManager();
    QWidget *area = manager->widget();
    const QList<FilePanel *> panels = manager->panels();
    for (FilePanel *panel : panels) {
        const QString name = panel->panelTitle();
        if (!panel->isVisible()) {
            problems << name + QStringLiteral(": not shown");
            continue;
        }
        if (!manager->splitter() || !manager->splitter()->isAncestorOf(panel))
            problems << name + QStringLiteral(": not in the panel area");
        if (panel->width() < panel->minimumWidth() || panel->height() < panel->minimumHeight())
            problems << name + QStringLiteral(": %1x%2").arg(panel->width()).arg(panel->height());
        const QRect inArea(panel->mapTo(area, QPoint(0, 0)), panel->size());
        if (!area->rect().contains(inArea))
            problems << name + QStringLiteral(": outside the panel area");
    }
    return problems;
}

// Opens the settings dialog through a command and runs `inside` while it is
// open; `inside` ends the dialog.
bool panelAreaWithSettingsDialog(MainWindow *window, const QString &commandId,
                                 const std::function<void(SettingsDialog *)> &inside)
{
    bool ran = false;
    QTimer::singleShot(0, window, [window, &inside, &ran]() {
        auto *dialog = qobject_cast<SettingsDialog *>(window->openSettingsDialog());
        if (!dialog)
            return;
        ran = true;
        inside(dialog);
        // A page that refused to save keeps the dialog open: end it anyway.
        if (dialog->isVisible())
            dialog->reject();
    });
    QAction *action = window->findChild<QAction *>(commandId);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return ran;
}

// Creates a sub-panel through the command the row names; answers whether
// the command ran.
bool panelAreaAddThrough(MainWindow *window, const QString &command, const QString &folder)
{
    if (command == QLatin1String("plus button")) {
        QToolButton *plus = window->quickActionBar() ? window->quickActionBar()->button(QStringLiteral("add-panel"))
                                                     : nullptr;
        if (!plus)
            return false;
        plus->click();
        return true;
    }
    if (command == QLatin1String("Ctrl+T")) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return false;
        QAbstractItemView *view = window->panelManager()->activePanel()->currentItemView();
        view->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier);
        return true;
    }
    if (command == QLatin1String("search result")) {
        window->showSearchPanel();
        SearchResultPanel *results = window->searchController()->resultPanel();
        if (!results)
            return false;
        emit results->openInNewPanelRequested(folder);
        return true;
    }
    if (command == QLatin1String("duplicate card")) {
        for (const char *name : {"d1", "d2"})
            PelmoraTest::writeFile(folder + QLatin1Char('/') + QLatin1String(name), "same bytes");
        SearchCriteria criteria;
        criteria.roots = QStringList{folder};
        window->onDuplicateSearchRequested(criteria);
        const QList<DuplicateSearchWindow *> windows = window->findChildren<DuplicateSearchWindow *>();
        if (windows.size() != 1)
            return false;
        DuplicateSearchWindow *duplicates = windows.first();
        if (!QTest::qWaitFor([duplicates] { return !duplicates->findChildren<DuplicateFileCard *>().isEmpty(); },
                             PELMORA_TEST_WAIT_MS))
            return false;
        DuplicateFileCard *card = duplicates->findChildren<DuplicateFileCard *>().first();
        emit card->openInNewPanelRequested(card->filePath());
        duplicates->close();
        return true;
    }
    return false;
}

// Runs in a child on the screen the config names: the window fills the
// screen with n panels in the arrangement the arguments name (n, an
// optional dock page, the layout mode) in both languages; every panel must
// show its address bar, and the layout must pass the audit. Prints one line
// per problem and answers their count.
int panelAreaArrangementHelper(const QStringList &arguments)
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + arguments.value(0).toLocal8Bit());
    int argc = 1;
    char name[] = "mainwindow_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QStringList problems;
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    const int count = arguments.value(1).toInt();
    const QString dock = arguments.value(2);
    const int mode = arguments.value(3).toInt();
    const QString modeName = QStringList{QStringLiteral("automatic"), QStringLiteral("side by side"),
                                         QStringLiteral("stacked")}
                                 .value(mode);
    for (const QString &language : {QStringLiteral("ja"), QStringLiteral("en")}) {
        const QString label = QStringLiteral("%1 %2 panels %6%5 %3x%4")
                                  .arg(language)
                                  .arg(count)
                                  .arg(screen.width())
                                  .arg(screen.height())
                                  .arg(dock.isEmpty() ? QString() : QStringLiteral(" with the ") + dock + QStringLiteral(" dock"))
                                  .arg(modeName);
        MainWindowUiStateManager::clearSavedLayout();
        AppSettingsStore::setValue(QStringLiteral("startup/language"), language);
        AppSettingsStore::setValue(QStringLiteral("startup/restoreLastSession"), false);
        AppSettingsStore::setValue(QStringLiteral("startup/panelCount"), count);
        AppSettingsStore::setValue(QStringLiteral("ui/panelLayoutMode"), mode);
        AppSettingsStore::save();
        auto window = std::make_unique<MainWindow>();
        window->resize(screen);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            problems << label + QStringLiteral(": never exposed");
            continue;
        }
        if (arguments.value(2) == QLatin1String("search"))
            window->showToolPanel(ToolPanelWidget::Search, false);
        if (window->panelLayoutMode() != PanelLayoutMode(mode))
            problems << label + QStringLiteral(": layout mode %1").arg(int(window->panelLayoutMode()));
        const auto barsShown = [&window]() {
            const QList<FilePanel *> panels = window->panelManager()->panels();
            for (FilePanel *panel : panels) {
                auto *bar = panel->findChild<QLineEdit *>(QStringLiteral("PathBar"));
                if (!bar || !bar->isVisible() || bar->width() <= 0 || bar->height() <= 0)
                    return false;
            }
            return true;
        };
        // The panels' width classes follow their resize events.
        if (!QTest::qWaitFor([&]() { return !window->relayoutTimer()->isActive() && barsShown(); }, 30000)) {
            const QList<FilePanel *> panels = window->panelManager()->panels();
            for (FilePanel *panel : panels) {
                auto *bar = panel->findChild<QLineEdit *>(QStringLiteral("PathBar"));
                if (!bar || !bar->isVisible() || bar->width() <= 0)
                    problems << label + QStringLiteral(": %1 (%2 px wide) has no address bar")
                                            .arg(panel->panelTitle())
                                            .arg(panel->width());
            }
        }
        if (window->panelManager()->panels().size() != count)
            problems << label + QStringLiteral(": %1 panels").arg(window->panelManager()->panels().size());
        for (const QString &problem : panelAreaProblems(window.get()))
            problems << label + QStringLiteral(": ") + problem;
        // A dock gives way over the next layout passes, and the toolbars'
        // width classes follow: the audit judges the settled layout (and
        // reports below whatever did not settle in time).
        (void)QTest::qWaitFor(
            [&]() {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                return !window->relayoutTimer()->isActive()
                    && PelmoraTest::auditLayout(window.get(), {QStringLiteral("PathBar")}).isEmpty();
            },
            20000);
        QCoreApplication::processEvents();
        for (const QString &problem : PelmoraTest::auditLayout(window.get(), {QStringLiteral("PathBar")}))
            problems << label + QStringLiteral(": ") + problem;
        PelmoraTest::saveGrabArtifact(window.get(), QStringLiteral("panelarea-mode%6-%1-%2panels%5-%3x%4")
                                                        .arg(language)
                                                        .arg(count)
                                                        .arg(screen.width())
                                                        .arg(screen.height())
                                                        .arg(dock.isEmpty() ? QString() : QLatin1Char('-') + dock)
                                                        .arg(mode));
    }
    for (const QString &problem : problems)
        std::printf("%s\n", problem.toUtf8().constData());
    std::fflush(stdout);
    return int(problems.size());
}
} // namespace

class TestMainWindowPanelArea : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        PelmoraTest::useFreshDataRoot(QStringLiteral("mainwindow-panelarea"));
        MainWindowUiStateManager::clearSavedLayout();
        panelAreaSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
        panelAreaSetting(QStringLiteral("startup/restoreLastSession"), false);
        panelAreaSetting(QStringLiteral("startup/panelCount"), 1);
    }

    void cleanup() { PelmoraTest::switchLanguage(QStringLiteral("ja")); }

    // Every way the settings are applied keeps the open panels, each on its
    // folder, in the panel area.
    void applyingSettingsKeepsEveryPanel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("settings OK with nothing changed") << QStringLiteral("accept");
        QTest::newRow("language switched to English") << QStringLiteral("language");
        QTest::newRow("folder-watch profile saved") << QStringLiteral("watch");
    }
    void applyingSettingsKeepsEveryPanel()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        QStringList folders;
        for (const char *name : {"main", "second", "third"}) {
            QVERIFY(QDir(dir.path()).mkdir(QLatin1String(name)));
            folders << dir.filePath(QLatin1String(name));
        }
        auto window = shownPanelAreaWindow();
        QVERIFY(window);
        FilePanelManager *manager = window->panelManager();
        manager->mainPanel()->navigateTo(folders.at(0));
        window->onAddPanelClicked();
        manager->activePanel()->navigateTo(folders.at(1));
        window->onAddPanelClicked();
        manager->activePanel()->navigateTo(folders.at(2));
        QCOMPARE(manager->panels().size(), 3);
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(manager->panels().at(i)->currentPath(), folders.at(i));
        const QList<FilePanel *> before = manager->panels();

        bool ran = false;
        if (how == QLatin1String("accept")) {
            ran = panelAreaWithSettingsDialog(window.get(), QStringLiteral("app.settings"),
                                              [](SettingsDialog *dialog) { dialog->accept(); });
        } else if (how == QLatin1String("language")) {
            ran = panelAreaWithSettingsDialog(window.get(), QStringLiteral("app.settings"), [](SettingsDialog *dialog) {
                QComboBox *combo = dialog->generalPage()->languageCombo();
                combo->setCurrentIndex(combo->findData(QStringLiteral("en")));
                dialog->accept();
            });
        } else {
            ran = panelAreaWithSettingsDialog(
                window.get(), QStringLiteral("menu.autoSortSettings"), [](SettingsDialog *dialog) {
                    auto *watch = dialog->findChild<WatchSettingsWidget *>();
                    if (!watch)
                        return;
                    watch->setMessagePresenter([](QMessageBox::Icon, const QString &, const QString &) {});
                    watch->onAddProfile();
                    dialog->accept();
                });
        }
        QVERIFY(ran);
        QVERIFY(panelAreaSettled(window.get()));
        QCoreApplication::processEvents();
        QCOMPARE(manager->panels(), before);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(manager->panels().at(i)->currentPath(), folders.at(i));
        const QStringList problems = panelAreaProblems(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Every panel's title follows a language chosen in the settings, also
    // after the tools dock has narrowed the panels into another width class
    // of their toolbars (which shows the title the toolbar holds).
    void panelTitlesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("Japanese to English")
            << QStringLiteral("ja") << QStringLiteral("en")
            << QStringList{QStringLiteral("Main panel"), QStringLiteral("Sub-panel 2"), QStringLiteral("Sub-panel 3")};
        QTest::newRow("English to Japanese")
            << QStringLiteral("en") << QStringLiteral("ja")
            << QStringList{QStringLiteral("メインパネル"), QStringLiteral("サブパネル 2"), QStringLiteral("サブパネル 3")};
    }
    void panelTitlesFollowTheLanguage()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, titles);
        panelAreaSetting(QStringLiteral("startup/language"), from);
        panelAreaSetting(QStringLiteral("ui/panelLayoutMode"), int(PanelLayoutMode::SideBySide));
        auto window = shownPanelAreaWindow();
        QVERIFY(window);
        // The size the program opens with on a 1366x768 screen.
        window->resize(1229, 691);
        FilePanelManager *manager = window->panelManager();
        window->onAddPanelClicked();
        window->onAddPanelClicked();
        QCOMPARE(manager->panels().size(), 3);
        QVERIFY(panelAreaSettled(window.get()));
        const auto toolbarOf = [](FilePanel *panel) { return panel->findChild<FilePanelToolbar *>(); };
        QList<int> classes;
        for (FilePanel *panel : manager->panels())
            classes << toolbarOf(panel)->layoutWidthClass();

        const bool ran = panelAreaWithSettingsDialog(window.get(), QStringLiteral("app.settings"),
                                                     [to](SettingsDialog *dialog) {
                                                         QComboBox *combo = dialog->generalPage()->languageCombo();
                                                         combo->setCurrentIndex(combo->findData(to));
                                                         dialog->accept();
                                                     });
        QVERIFY(ran);
        QVERIFY(panelAreaSettled(window.get()));
        window->showToolPanel(ToolPanelWidget::Search, false);
        QTRY_VERIFY(window->toolPanelDock()->isVisible());
        // The dock takes its room over the next layout passes.
        QTRY_VERIFY([&] {
            for (int i = 0; i < manager->panels().size(); ++i) {
                if (toolbarOf(manager->panels().at(i))->layoutWidthClass() != classes.at(i))
                    return true;
            }
            return false;
        }());
        QCoreApplication::processEvents();
        QStringList held;
        for (FilePanel *panel : manager->panels())
            held << panel->panelTitle();
        QCOMPARE(held, titles);
        // What each title label shows: the title, or its start where a
        // narrow toolbar elides it.
        for (int i = 0; i < manager->panels().size(); ++i) {
            auto *label = manager->panels().at(i)->findChild<QLabel *>(QStringLiteral("PanelTitleLabel"));
            QVERIFY(label);
            if (!label->isVisible())
                continue;
            const QString text = label->text();
            const bool elided = text.endsWith(QChar(0x2026)) && titles.at(i).startsWith(text.chopped(1));
            QVERIFY2(text == titles.at(i) || elided, qPrintable(text + QStringLiteral(" for ") + titles.at(i)));
        }
    }

    // Each command that adds a panel shows it at once and of usable size:
    // with the log open from the start (the panel area is then short), and
    // after sub-panels were closed with their close buttons.
    void everyAddShowsItsPanel_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("logAtStart");
        QTest::addColumn<bool>("closeFirst");
        for (const char *command : {"plus button", "Ctrl+T", "search result", "duplicate card"}) {
            const QString name = QString::fromLatin1(command);
            QTest::addRow("%s", command) << name << false << false;
            QTest::addRow("%s, log open at start", command) << name << true << false;
            QTest::addRow("%s, after closing sub-panels", command) << name << true << true;
        }
    }
    void everyAddShowsItsPanel()
    {
        QFETCH(QString, command);
        QFETCH(bool, logAtStart);
        QFETCH(bool, closeFirst);
        panelAreaSetting(QStringLiteral("ui/logExpanded"), logAtStart);
        panelAreaSetting(QStringLiteral("ui/logHeight"), 140);
        QTemporaryDir dir;
        auto window = shownPanelAreaWindow();
        QVERIFY(window);
        FilePanelManager *manager = window->panelManager();
        if (closeFirst) {
            window->onAddPanelClicked();
            window->onAddPanelClicked();
            QVERIFY(panelAreaSettled(window.get()));
            const QList<FilePanel *> subs = manager->panels().mid(1);
            for (FilePanel *panel : subs) {
                auto *close = panel->findChild<QToolButton *>(QStringLiteral("PanelCloseButton"));
                QVERIFY(close && close->isVisible());
                close->click();
            }
            QCOMPARE(manager->panels().size(), 1);
            QVERIFY(panelAreaSettled(window.get()));
        }
        const int before = int(manager->panels().size());
        QVERIFY(panelAreaAddThrough(window.get(), command, dir.path()));
        QTRY_COMPARE(int(manager->panels().size()), before + 1);
        FilePanel *added = manager->panels().last();
        QCOMPARE(manager->activePanel(), added);
        // At once: no resize or layout timer has to come first.
        QVERIFY2(added->isVisible(), qPrintable(added->panelTitle()));
        QVERIFY(panelAreaSettled(window.get()));
        QCoreApplication::processEvents();
        const QStringList problems = panelAreaProblems(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        if (command == QLatin1String("search result"))
            QTRY_COMPARE(added->currentPath(), dir.path());
    }

    // A restart with the log shown brings the log back at its saved height,
    // limited so that the panels keep their least height, and the panels
    // keep a usable height.
    void logComesBackAtItsSavedHeight_data()
    {
        QTest::addColumn<int>("saved");
        QTest::newRow("140") << 140;
        QTest::newRow("100") << 100;
        QTest::newRow("taller than the window allows") << 2000;
    }
    void logComesBackAtItsSavedHeight()
    {
        QFETCH(int, saved);
        QRect geometry;
        {
            auto window = shownPanelAreaWindow();
            QVERIFY(window);
            window->setLogExpanded(true);
            QTRY_VERIFY(window->logContainer()->isVisible());
            geometry = window->geometry();
            QVERIFY(window->close());
        }
        panelAreaSetting(QStringLiteral("ui/logHeight"), saved);
        QVERIFY(AppSettingsStore::value(QStringLiteral("ui/logExpanded")).toBool());

        auto window = shownPanelAreaWindow();
        QVERIFY(window);
        QTRY_COMPARE(window->geometry(), geometry);
        QCOMPARE(window->logHeight(), saved);
        QSplitter *centre = window->centerSplitter();
        QWidget *panelRoom = centre->widget(0);
        const int panelLeast = qMax(panelRoom->minimumSizeHint().height(), panelRoom->minimumHeight());
        const int limit = qMax(80, qMin(int(0.4 * centre->height()), centre->height() - panelLeast));
        const int expected = qMin(saved, limit);
        const int slack = centre->handleWidth() + 2;
        QTRY_VERIFY2(qAbs(window->logContainer()->height() - expected) <= slack,
                     qPrintable(QStringLiteral("log %1, expected %2 of a centre of %3")
                                    .arg(window->logContainer()->height())
                                    .arg(expected)
                                    .arg(centre->height())));
        QVERIFY(panelRoom->height() >= panelLeast);
        QVERIFY2(panelRoom->height() >= centre->height() - limit - slack,
                 qPrintable(QStringLiteral("panel area %1 of %2").arg(panelRoom->height()).arg(centre->height())));
        const QStringList problems = panelAreaProblems(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        // The stored height is the user's; the limit is only applied.
        QVERIFY(window->close());
        QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/logHeight")).toInt(), saved);
    }

    // Panels on a laptop screen keep their address bars in every
    // arrangement, side by side above all.
    void arrangementsKeepAddressBars_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("panels");
        QTest::addColumn<QString>("dock");
        QTest::addColumn<int>("mode");
        const int side = int(PanelLayoutMode::SideBySide);
        QTest::newRow("1366x768, two side by side") << 1366 << 768 << 2 << QString() << side;
        QTest::newRow("1366x768, three side by side") << 1366 << 768 << 3 << QString() << side;
        QTest::newRow("1366x768, four side by side") << 1366 << 768 << 4 << QString() << side;
        QTest::newRow("1366x768, two side by side beside the search dock")
            << 1366 << 768 << 2 << QStringLiteral("search") << side;
        QTest::newRow("1600x1000, three side by side") << 1600 << 1000 << 3 << QString() << side;
        QTest::newRow("1600x1000, four side by side") << 1600 << 1000 << 4 << QString() << side;
        QTest::newRow("1366x768, three stacked") << 1366 << 768 << 3 << QString() << int(PanelLayoutMode::Stacked);
        QTest::newRow("1366x768, three automatic") << 1366 << 768 << 3 << QString() << int(PanelLayoutMode::Automatic);
        QTest::newRow("1366x768, seven automatic") << 1366 << 768 << 7 << QString() << int(PanelLayoutMode::Automatic);
    }
    void arrangementsKeepAddressBars()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, panels);
        QFETCH(QString, dock);
        QFETCH(int, mode);
        PelmoraTest::runHelperOnScreen(QStringLiteral("PanelArea%1x%2n%3%4m%5").arg(width).arg(height).arg(panels).arg(dock).arg(mode),
                                         width, height, {QString::number(panels), dock, QString::number(mode)});
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestMainWindowPanelArea, panelAreaArrangementHelper)
#include "tst_mainwindowpanelarea.moc"
