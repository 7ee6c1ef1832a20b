#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "mainwindow/AppCommandCatalog.h"
#include "mainwindow/MainWindow.h"
#include "panels/DriveSidebar.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelManager.h"
#include "settings/AppShortcutManager.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <memory>


namespace {
// A small real tree for the main panel: three files and a folder.
struct MainWindowTree
{
    QTemporaryDir dir;
    MainWindowTree()
    {
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("a.ts")), "a");
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("b.ts")), "bb");
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("c.ts")), "ccc");
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
    }
    QString path() const { return dir.path(); }
};

void setSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

// With the delete question off, a Delete wrongly sent to the panel would
// really remove files, so a test sees it.
void storeSettingForDelete(bool confirm)
{
    setSetting(QStringLiteral("operation/deleteConfirmation"), confirm);
}

std::unique_ptr<MainWindow> showWindow(const QSize &size = QSize(1400, 860))
{
    auto window = std::make_unique<MainWindow>();
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    QCoreApplication::processEvents();
    // The updater's start-up line arrives on the first turns of the event
    // loop (every window writes one); the tests look at what comes after it.
    if (!QTest::qWaitFor(
            [&window]() { return window->logView()->toPlainText().contains(QLatin1String("[UPDATE] ")); },
            PELMORA_TEST_WAIT_MS))
        return nullptr;
    if (!window->logContainer()->isVisible()) {
        window->setLogExpanded(true);
        window->setLogExpanded(false);
    }
    window->clearApplicationLog();
    return window;
}

void emitSplitterMoved(QSplitter *splitter, const QList<int> &sizes)
{
    splitter->setSizes(sizes);
    QMetaObject::invokeMethod(splitter, "splitterMoved", Qt::DirectConnection, Q_ARG(int, sizes.value(0)),
                              Q_ARG(int, 1));
}

void sendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &release);
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        setSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
        setSetting(QStringLiteral("ui/panelLayoutMode"), 0);
        setSetting(QStringLiteral("startup/panelCount"), 1);
        // No update check at start-up: its log line would count in the log.
        setSetting(QStringLiteral("update/checkOnStartup"), false);
        FilePanelFileOperations::clearClipboardState();
    }

    void buildsTheShell()
    {
        auto window = showWindow();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Pelmora"));
        for (const char *name : {"TopToolbar", "SidebarSplitter", "CenterSplitter", "ApplicationLogPanel",
                                 "ApplicationLogView", "ApplicationLogTitle", "StatusBar", "StatusItemCountLabel",
                                 "StatusActivityLabel", "StatusLanLabel", "LogToggleButton"})
            QVERIFY2(window->findChild<QObject *>(QLatin1String(name)), name);
        QVERIFY(window->driveSidebar());
        QCOMPARE(window->sidebarSplitter()->widget(0), window->driveSidebar());
        QCOMPARE(window->sidebarSplitter()->widget(1), window->centerSplitter());
        // The panel area sits in a frame that keeps room for a panel's address bar.
        QCOMPARE(window->panelManager()->widget()->parentWidget(), window->centerSplitter()->widget(0));
        QCOMPARE(window->centerSplitter()->widget(1), window->logContainer());
        QVERIFY(!window->logContainer()->isVisible());
        QCOMPARE(window->sidebarSplitter()->sizes().size(), 2);
        QVERIFY(window->sidebarSplitter()->sizes().at(0) >= 160);
        QVERIFY(window->sidebarSplitter()->sizes().at(1) > window->sidebarSplitter()->sizes().at(0));

        QCOMPARE(window->activityLabel()->text(), QStringLiteral("準備完了"));
        QCOMPARE(window->lanLabel()->text(), QStringLiteral("LAN転送: 無効"));
        QCOMPARE(window->logToggleButton()->text(), QStringLiteral("ログ ▲"));
        QVERIFY(window->itemCountLabel()->text().endsWith(QStringLiteral("選択")));

        FilePanel *main = window->panelManager()->mainPanel();
        QVERIFY(main);
        QCOMPARE(window->panelManager()->activePanel(), main);
        QCOMPARE(main->panelTitle(), QStringLiteral("メインパネル"));

        const QList<QAction *> menus = window->menuBar()->actions();
        QStringList titles;
        for (QAction *menu : menus)
            titles << menu->text();
        QCOMPARE(titles, (QStringList{QStringLiteral("ファイル"), QStringLiteral("表示"), QStringLiteral("ツール"),
                                      QStringLiteral("ヘルプ")}));
    }

    void itemCountsFollowTheActivePanel()
    {
        MainWindowTree tree;
        auto window = showWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(tree.path());
        QTRY_COMPARE(main->itemCount(), 4);
        main->selectAllItems();
        QTRY_COMPARE(window->itemCountLabel()->text(), QStringLiteral("4項目 | 4選択"));
    }

    void trackers_data()
    {
        QTest::addColumn<QString>("splitter");
        QTest::addColumn<int>("dragged");
        QTest::addColumn<QString>("expectation");

        QTest::newRow("log past 40 % stores the cap") << QStringLiteral("center") << 10000 << QStringLiteral("cap");
        QTest::newRow("log below 80 stores 80") << QStringLiteral("center") << 30 << QStringLiteral("80");
        QTest::newRow("log within bounds") << QStringLiteral("center") << 150 << QStringLiteral("dragged");
        QTest::newRow("sidebar in a 1400 window caps at 560") << QStringLiteral("sidebar") << 1000
                                                              << QStringLiteral("560");
        QTest::newRow("sidebar within bounds") << QStringLiteral("sidebar") << 300 << QStringLiteral("dragged");
    }
    void trackers()
    {
        QFETCH(QString, splitter);
        QFETCH(int, dragged);
        QFETCH(QString, expectation);
        auto window = showWindow(QSize(1400, 860));
        QVERIFY(window);
        QCOMPARE(window->width(), 1400);
        if (splitter == QLatin1String("center")) {
            window->setLogExpanded(true);
            QTRY_VERIFY(window->logContainer()->isVisible());
            QSplitter *center = window->centerSplitter();
            const int total = center->height();
            emitSplitterMoved(center, {qMax(0, total - dragged), dragged});
            const int actual = center->sizes().value(1);
            const int cap = qMax(80, int(0.4 * total));
            // The splitter keeps the log at its minimum size, which the style
            // may put a little above 80; the tracker never stores less than 80.
            QCOMPARE(window->logHeight(), qMax(80, qMin(actual, cap)));
            if (expectation == QLatin1String("cap"))
                QCOMPARE(window->logHeight(), cap);
            else if (expectation == QLatin1String("80"))
                QVERIFY(window->logHeight() >= 80 && window->logHeight() < 150);
        } else {
            QSplitter *side = window->sidebarSplitter();
            const int total = side->width();
            emitSplitterMoved(side, {dragged, total - dragged});
            const int actual = side->sizes().value(0);
            const int expected = expectation == QLatin1String("560") ? 560 : qBound(140, actual, 560);
            QCOMPARE(window->sidebarWidth(), expected);
            QVERIFY(window->relayoutTimer()->isActive());
        }
    }

    void resizeBurstRelayoutsOnceInAutomaticMode_data()
    {
        QTest::addColumn<PanelLayoutMode>("mode");
        QTest::addColumn<QString>("actionId");
        QTest::addColumn<int>("expectedRelayouts");
        QTest::newRow("automatic") << PanelLayoutMode::Automatic << QStringLiteral("view.layoutAuto") << 1;
        QTest::newRow("side by side") << PanelLayoutMode::SideBySide << QStringLiteral("view.layoutHorizontal") << 0;
        QTest::newRow("stacked") << PanelLayoutMode::Stacked << QStringLiteral("view.layoutVertical") << 0;
    }
    void resizeBurstRelayoutsOnceInAutomaticMode()
    {
        QFETCH(PanelLayoutMode, mode);
        QFETCH(QString, actionId);
        QFETCH(int, expectedRelayouts);
        auto window = showWindow();
        QVERIFY(window);
        auto *action = window->findChild<QAction *>(actionId);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(window->panelLayoutMode(), mode);
        QTRY_VERIFY(!window->relayoutTimer()->isActive());
        const int before = window->relayoutCount();
        // The burst is delivered without the event loop running in between,
        // so even a slow machine sees it as one burst.
        for (int i = 0; i < 6; ++i) {
            QResizeEvent resize(QSize(1200 + 20 * i, 800), window->size());
            QCoreApplication::sendEvent(window.get(), &resize);
        }
        if (expectedRelayouts == 0) {
            QVERIFY(!window->relayoutTimer()->isActive());
            QCOMPARE(window->relayoutCount(), before);
            return;
        }
        QVERIFY(window->relayoutTimer()->isActive());
        QCOMPARE(window->relayoutCount(), before);
        QTRY_VERIFY(!window->relayoutTimer()->isActive());
        QCOMPARE(window->relayoutCount(), before + expectedRelayouts);
    }

    void adjacentPanelsWrap()
    {
        auto window = showWindow();
        QVERIFY(window);
        FilePanelManager *manager = window->panelManager();
        manager->addSubPanel();
        manager->addSubPanel();
        const QList<FilePanel *> panels = manager->panels();
        QCOMPARE(panels.size(), 3);
        manager->setActivePanel(panels.at(0));
        window->activateAdjacentPanel(-1);
        QCOMPARE(manager->activePanel(), panels.at(2));
        window->findChild<QAction *>(QStringLiteral("panel.next"))->trigger();
        QCOMPARE(manager->activePanel(), panels.at(0));
        window->findChild<QAction *>(QStringLiteral("panel.previous"))->trigger();
        QCOMPARE(manager->activePanel(), panels.at(2));

        // Closing: a sub-panel goes, the main panel never.
        window->findChild<QAction *>(QStringLiteral("panel.close"))->trigger();
        QCOMPARE(manager->panels().size(), 2);
        manager->setActivePanel(manager->mainPanel());
        window->findChild<QAction *>(QStringLiteral("panel.close"))->trigger();
        QCOMPARE(manager->panels().size(), 2);
    }

    void stackedCyclesToAutomatic()
    {
        auto window = showWindow();
        QVERIFY(window);
        window->findChild<QAction *>(QStringLiteral("view.layoutVertical"))->trigger();
        QCOMPARE(window->panelLayoutMode(), PanelLayoutMode::Stacked);
        window->findChild<QAction *>(QStringLiteral("view.cycleLayout"))->trigger();
        QCOMPARE(window->panelLayoutMode(), PanelLayoutMode::Automatic);
        QVERIFY(window->findChild<QAction *>(QStringLiteral("view.layoutAuto"))->isChecked());
        QVERIFY(!window->findChild<QAction *>(QStringLiteral("view.layoutVertical"))->isChecked());
        window->findChild<QAction *>(QStringLiteral("view.cycleLayout"))->trigger();
        QCOMPARE(window->panelLayoutMode(), PanelLayoutMode::SideBySide);
    }

    void logAlertOnTheToggleButton_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("alert");

        QTest::newRow("collapsed, plain lines")
            << false << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b"), QStringLiteral("c")}
            << QStringLiteral("ログ (3) ▲") << QStringLiteral("ログを表示") << QString();
        QTest::newRow("collapsed, an error")
            << false << QStringList{QStringLiteral("[Transfer] FAIL"), QStringLiteral("Warning")}
            << QStringLiteral("ログ ● ▲") << QStringLiteral("未確認のエラーがあります。クリックしてログを表示")
            << QStringLiteral("error");
        QTest::newRow("collapsed, a warning")
            << false << QStringList{QStringLiteral("処理を中断しました")} << QStringLiteral("ログ ● ▲")
            << QStringLiteral("未確認の警告があります。クリックしてログを表示") << QStringLiteral("warning");
        QTest::newRow("expanded, an error") << true << QStringList{QStringLiteral("FAIL")} << QStringLiteral("ログ ▼")
                                            << QStringLiteral("ログを隠す") << QString();
    }
    void logAlertOnTheToggleButton()
    {
        QFETCH(bool, expanded);
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        QFETCH(QString, alert);
        auto window = showWindow();
        QVERIFY(window);
        window->setLogExpanded(expanded);
        for (const QString &line : lines)
            window->appendApplicationLog(line);
        QToolButton *button = window->logToggleButton();
        QCOMPARE(button->text(), text);
        QCOMPARE(button->toolTip(), tooltip);
        QCOMPARE(button->property("logAlert").toString(), alert);

        // Clearing keeps the alert; expanding clears it; collapsing again shows no count.
        window->clearApplicationLog();
        QCOMPARE(button->text(), text);
        button->click();
        QCOMPARE(window->isLogExpanded(), !expanded);
        if (!expanded) {
            QCOMPARE(button->text(), QStringLiteral("ログ ▼"));
            QCOMPARE(button->property("logAlert").toString(), QString());
            button->click();
            QCOMPARE(button->text(), QStringLiteral("ログ ▲"));
        }
    }

    void scrolledUpLogStaysPut()
    {
        auto window = showWindow();
        QVERIFY(window);
        window->setLogExpanded(true);
        QTRY_VERIFY(window->logView()->isVisible());
        for (int i = 0; i < 300; ++i)
            window->appendApplicationLog(QStringLiteral("line %1").arg(i));
        QScrollBar *bar = window->logView()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 20);
        QCOMPARE(bar->value(), bar->maximum());
        window->appendApplicationLog(QStringLiteral("follows"));
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(10);
        window->appendApplicationLog(QStringLiteral("stays"));
        QCOMPARE(bar->value(), 10);
    }

    void everyRegistryIdHasItsAction()
    {
        auto window = showWindow();
        QVERIFY(window);
        AppShortcutManager &shortcuts = AppShortcutManager::instance();
        const QList<const ShortcutDefinition *> definitions = shortcuts.visibleDefinitions();
        QCOMPARE(definitions.size(), 55);
        for (const ShortcutDefinition *definition : definitions) {
            QAction *action = shortcuts.actionFor(definition->id);
            QVERIFY2(action, qPrintable(definition->id));
            QCOMPARE(action->objectName(), definition->id);
            QCOMPARE(action->parent(), window.get());
            // The archive commands follow the active panel's selection.
            if (!definition->id.startsWith(QLatin1String("archive.")))
                QCOMPARE(action->isEnabled(), !AppCommandCatalog::isPending(definition->id));
        }
        QCOMPARE(AppCommandCatalog::commandIds().size(), 46);
        // Shared entries carry the menu's text.
        QCOMPARE(shortcuts.actionFor(QStringLiteral("archive.extract"))->text(), QStringLiteral("展開..."));
        // The menu bar holds one set of menus after the re-translations.
        QCOMPARE(window->menuBar()->actions().size(), 4);
    }

    void copyKeyRespectsTextInputs()
    {
        MainWindowTree tree;
        auto window = showWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(tree.path());
        QTRY_COMPARE(main->itemCount(), 4);

        // In a line edit the key copies text and leaves the panels alone.
        QLineEdit edit(window.get());
        edit.setText(QStringLiteral("hello"));
        edit.show();
        edit.setFocus();
        QTRY_VERIFY(edit.hasFocus());
        edit.selectAll();
        main->selectAllItems();
        QTRY_COMPARE(main->selectedCount(), 4);
        QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
        QVERIFY(!FilePanelFileOperations::hasStoredState());
        edit.hide();

        // Elsewhere it takes the active panel's selected files.
        QWidget *view = main->currentItemView();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(FilePanelFileOperations::clipboardPaths().size(), 4);
        QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("copy"));
    }

    void copyKeyFromTheFloatingToolPanelTakesTheActivePanel()
    {
        // The floating tool panel is part of this window; a window of its
        // own is not (tst_mainwindowkeyguard).
        MainWindowTree tree;
        auto window = showWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(tree.path());
        QTRY_COMPARE(main->itemCount(), 4);
        main->selectAllItems();
        QTRY_COMPARE(main->selectedCount(), 4);

        QDockWidget *dock = window->toolPanelDock();
        QVERIFY(dock);
        dock->setFloating(true);
        dock->show();
        QVERIFY(QTest::qWaitForWindowExposed(dock));
        auto *button = new QPushButton(QStringLiteral("x"), dock);
        button->show();
        dock->activateWindow();
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(FilePanelFileOperations::clipboardPaths().size(), 4);
    }

    void deleteInALineEditDeletesACharacterOnly()
    {
        MainWindowTree tree;
        storeSettingForDelete(false);
        auto window = showWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(tree.path());
        QTRY_COMPARE(main->itemCount(), 4);
        main->selectAllItems();
        QTRY_COMPARE(main->selectedCount(), 4);
        QLineEdit edit(window.get());
        edit.setText(QStringLiteral("abc"));
        edit.show();
        edit.setFocus();
        QTRY_VERIFY(edit.hasFocus());
        edit.setCursorPosition(0);
        QTest::keyClick(&edit, Qt::Key_Delete);
        QCOMPARE(edit.text(), QStringLiteral("bc"));
        QVERIFY(QFileInfo::exists(tree.dir.filePath(QStringLiteral("a.ts"))));
        QCOMPARE(main->itemCount(), 4);
        storeSettingForDelete(true);
    }

    void activityLabelClickWithNothingRunningReachesTheLabel()
    {
        auto window = showWindow();
        QVERIFY(window);
        QLabel *label = window->activityLabel();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QVERIFY(!window->eventFilter(label, &release));
    }

    void remappedCopyKey()
    {
        MainWindowTree tree;
        AppShortcutManager &shortcuts = AppShortcutManager::instance();
        shortcuts.setUserSequence(QStringLiteral("file.copy"), QKeySequence(QStringLiteral("Ctrl+Shift+C")));
        shortcuts.saveToSettings();
        auto window = showWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(tree.path());
        QTRY_COMPARE(main->itemCount(), 4);
        main->selectAllItems();
        QWidget *view = main->currentItemView();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());

        sendKey(view, Qt::Key_C, Qt::ControlModifier, false);
        QVERIFY(!FilePanelFileOperations::hasStoredState());
        sendKey(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false);
        QCOMPARE(FilePanelFileOperations::clipboardPaths().size(), 4);

        shortcuts.resetToDefault(QStringLiteral("file.copy"));
        shortcuts.saveToSettings();
        shortcuts.applyAll();
    }

    void heldPasteRaisesOneRequest()
    {
        MainWindowTree tree;
        QTemporaryDir target;
        auto window = showWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        main->navigateTo(target.path());
        QTRY_COMPARE(main->currentPath(), target.path());
        FilePanelFileOperations::setClipboardData({tree.dir.filePath(QStringLiteral("a.ts"))},
                                                  QStringLiteral("copy"), nullptr);
        QWidget *view = main->currentItemView();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QSignalSpy requests(window->panelManager(), &FilePanelManager::copyRequested);
        sendKey(view, Qt::Key_V, Qt::ControlModifier, false);
        for (int i = 0; i < 5; ++i)
            sendKey(view, Qt::Key_V, Qt::ControlModifier, true);
        QCOMPARE(requests.size(), 1);
    }

    void firstWindowInEnglish()
    {
        setSetting(QStringLiteral("startup/language"), QStringLiteral("en"));
        auto window = showWindow();
        QVERIFY(window);
        QCOMPARE(window->menuBar()->actions().value(0)->text(), QStringLiteral("File"));
        QCOMPARE(window->activityLabel()->text(), QStringLiteral("Ready"));
        QCOMPARE(window->lanLabel()->text(), QStringLiteral("LAN transfer: off"));
        QVERIFY(MainWindow::aboutText().contains(QStringLiteral("Version ")));
        QVERIFY(MainWindow::aboutText().contains(QStringLiteral("A multi-panel file manager")));
        window.reset();
        setSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
        auto japanese = showWindow();
        QVERIFY(japanese);
        QCOMPARE(japanese->menuBar()->actions().value(0)->text(), QStringLiteral("ファイル"));
    }

    void aboutBoxIsEnglishForExactlyEn_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("english");
        QTest::newRow("en") << QStringLiteral("en") << true;
        QTest::newRow("EN") << QStringLiteral("EN") << false;
        QTest::newRow("en_US") << QStringLiteral("en_US") << false;
        QTest::newRow("ja") << QStringLiteral("ja") << false;
    }
    void aboutBoxIsEnglishForExactlyEn()
    {
        QFETCH(QString, language);
        QFETCH(bool, english);
        setSetting(QStringLiteral("startup/language"), language);
        const QString html = MainWindow::aboutText();
        QCOMPARE(html.contains(QStringLiteral("Build date: ")), english);
        QCOMPARE(html.contains(QStringLiteral("ビルド日時: ")), !english);
        QVERIFY(html.contains(QStringLiteral("x64")));
        setSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
    }

    void sidebarToggleAndPcToken()
    {
        auto window = showWindow(QSize(1000, 700));
        QVERIFY(window);
        QAction *sidebar = window->findChild<QAction *>(QStringLiteral("view.sidebar"));
        QVERIFY(sidebar->isChecked());
        sidebar->trigger();
        QVERIFY(!window->driveSidebar()->isVisible());
        sidebar->trigger();
        QVERIFY(window->driveSidebar()->isVisible());
        QCOMPARE(window->sidebarSplitter()->sizes().value(0), 240);

        FilePanel *main = window->panelManager()->mainPanel();
        emit window->driveSidebar()->driveSelected(QStringLiteral("::pelmora:pc"));
        QTRY_VERIFY(main->isPcView());
        QTemporaryDir dir;
        emit window->driveSidebar()->driveSelected(dir.path());
        QTRY_COMPARE(main->currentPath(), dir.path());
    }

    // The status bar names where the active panel went; the PC view, which
    // has no path, by the name its address bar shows.
    void locationInTheStatusBar_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("pcView");
        QTest::addColumn<QString>("expected"); // %1: the folder
        QTest::newRow("PC view, ja") << "ja" << true << QStringLiteral("現在: PC");
        QTest::newRow("PC view, en") << "en" << true << QStringLiteral("Current: PC");
        QTest::newRow("folder, ja") << "ja" << false << QStringLiteral("現在: %1");
        QTest::newRow("folder, en") << "en" << false << QStringLiteral("Current: %1");
    }
    void locationInTheStatusBar()
    {
        QFETCH(QString, language);
        QFETCH(bool, pcView);
        QFETCH(QString, expected);
        setSetting(QStringLiteral("startup/language"), language);
        auto restore = qScopeGuard([] { setSetting(QStringLiteral("startup/language"), QStringLiteral("ja")); });
        MainWindowTree tree;
        auto window = showWindow();
        QVERIFY(window);
        FilePanel *main = window->panelManager()->mainPanel();
        if (pcView) {
            main->navigateTo(tree.path());
            QTRY_COMPARE(main->currentPath(), tree.path());
            main->navigateToPc();
            QTRY_VERIFY(main->isPcView());
        } else {
            main->navigateToPc();
            QTRY_VERIFY(main->isPcView());
            main->navigateTo(tree.path());
            QTRY_COMPARE(main->currentPath(), tree.path());
            expected = expected.arg(QDir::toNativeSeparators(tree.path()));
        }
        QCOMPARE(window->statusBar()->currentMessage(), expected);
    }

    void copyFeedback()
    {
        auto window = showWindow();
        QVERIFY(window);
        const QString sixty(60, QLatin1Char('x'));
        window->showCopyFeedback(sixty);
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("「%1...」をコピーしました").arg(QString(47, QLatin1Char('x'))));
        window->panelManager()->addSubPanel();
        window->panelManager()->addSubPanel();
        window->panelManager()->addSubPanel();
        FilePanel *fourth = window->panelManager()->panels().value(3);
        QVERIFY(fourth);
        window->connectPanelCopyFeedback();
        emit fourth->copyFeedbackRequested(QStringLiteral("copied"));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("copied"));
    }
};

PELMORA_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
