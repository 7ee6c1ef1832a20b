// The top strip of the real main window (quick-action buttons, paste-mode
// faces, the LAN status button, visibility from the quick-action
// configuration, icon sizes) and the clipboard page of the tool panel dock
// (toggling, button states, the saved tab, the title after a language
// change), with layout-audit grabs in Japanese and English.
#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "app/IconSizeSettings.h"
#include "collection/CollectionStatusWindow.h"
#include "mainwindow/ClipboardHistoryService.h"
#include "mainwindow/ClipboardPanel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/QuickActionBar.h"
#include "panels/DriveSidebar.h"
#include "panels/ToolPanelWidget.h"
#include "settings/QuickActionConfig.h"
#include "settings/SettingsAccessors.h"
#include "settings/SettingsDialog.h"

#include <QAction>
#include <QDockWidget>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

void topStripSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

std::unique_ptr<MainWindow> topStripWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

QStringList topStripShownIds(QuickActionBar *bar)
{
    QStringList ids;
    for (const QuickActionBar::Group &group : bar->groups()) {
        for (const QuickActionBar::ActionEntry &entry : group.entries) {
            if (entry.button && entry.button->isVisibleTo(bar))
                ids.append(entry.id);
        }
    }
    return ids;
}

QList<bool> topStripSeparators(QuickActionBar *bar)
{
    QList<bool> shown;
    for (const QuickActionBar::Group &group : bar->groups()) {
        if (group.separator)
            shown.append(group.separator->isVisibleTo(bar));
    }
    return shown;
}

QStringList topStripCheckedToolButtons(QuickActionBar *bar)
{
    QStringList ids;
    for (const char *id : {"search", "clipboard", "transfer-reservation"}) {
        if (bar->button(QString::fromLatin1(id))->isChecked())
            ids.append(QString::fromLatin1(id));
    }
    return ids;
}

} // namespace

class TestMainWindowTopStrip : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultButtons();
    void stripVisibility_data();
    void stripVisibility();
    void pasteModeFaces();
    void sidebarAndLogButtonsFollowTheirActions();
    void iconSizesResizeInPlace();
    void lanStatusButtonOpensNetworkSettings();
    void clipboardPage();
    void savedToolPanelTab();
    void dockTitleFollowsTheLanguage();
    void layoutWithFilledStrip();
};

void TestMainWindowTopStrip::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("mainwindow-topstrip"));
    topStripSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
    topStripSetting(QStringLiteral("startup/panelCount"), 1);
    topStripSetting(QStringLiteral("operation/pasteToReservation"), false);
    QuickActionConfig::saveConfiguration(QuickActionConfig::defaultVisibility(), true);
}

void TestMainWindowTopStrip::cleanup()
{
    PelmoraTest::switchLanguage(QStringLiteral("ja"));
}

void TestMainWindowTopStrip::defaultButtons()
{
    auto window = topStripWindow();
    QVERIFY(window);
    QuickActionBar *bar = window->quickActionBar();
    QVERIFY(bar);
    QVERIFY(bar->parentWidget() && bar->parentWidget()->objectName() == QStringLiteral("FutureIconTray"));
    QCOMPARE(bar->groups().size(), 5);
    const QList<int> groupSizes{2, 3, 1, 2, 4};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(int(bar->groups().at(i).entries.size()), groupSizes.at(i));
    QCOMPARE(topStripShownIds(bar),
             (QStringList{QStringLiteral("sidebar"), QStringLiteral("add-panel"), QStringLiteral("search"),
                          QStringLiteral("paste-mode"), QStringLiteral("sort-rule-settings"),
                          QStringLiteral("subfolder-dictionary"), QStringLiteral("lan-collection")}));
    QCOMPARE(topStripSeparators(bar), (QList<bool>{true, true, true, true}));
    QCOMPARE(bar->button(QStringLiteral("add-panel"))->toolTip(), QStringLiteral("パネルを追加"));
    QCOMPARE(bar->button(QStringLiteral("add-panel"))->accessibleName(), QStringLiteral("パネルを追加"));
    QVERIFY(bar->button(QStringLiteral("add-panel"))->text().isEmpty());
    // The collection button opens the collection status window.
    QVERIFY(bar->button(QStringLiteral("lan-collection"))->isEnabled());
    QVERIFY(!window->collectionStatusWindow());
    bar->button(QStringLiteral("lan-collection"))->click();
    QTRY_VERIFY(window->collectionStatusWindow() && window->collectionStatusWindow()->isVisible());
    window->collectionStatusWindow()->close();
    for (const QString &id : {QStringLiteral("search"), QStringLiteral("sidebar"), QStringLiteral("add-panel"), QStringLiteral("clipboard"),
                              QStringLiteral("transfer-reservation"), QStringLiteral("paste-mode"),
                              QStringLiteral("sort-rule-settings"), QStringLiteral("subfolder-dictionary"),
                              QStringLiteral("batch-rename"), QStringLiteral("log"), QStringLiteral("settings")})
        QVERIFY2(bar->button(id)->isEnabled(), qPrintable(id));

    // A click runs the button's command: add-panel adds a panel.
    const int panels = window->findChildren<FilePanel *>().size();
    bar->button(QStringLiteral("add-panel"))->click();
    QCOMPARE(window->findChildren<FilePanel *>().size(), panels + 1);

    QToolButton *lan = window->lanConnectionStatusButton();
    QVERIFY(lan);
    QCOMPARE(lan->objectName(), QStringLiteral("LanConnectionStatusButton"));
    // The button names the LAN state it shows.
    QVERIFY2(lan->accessibleName().startsWith(QStringLiteral("LAN: ")), qPrintable(lan->accessibleName()));
    QVERIFY(!lan->icon().isNull());
    QVERIFY(lan->isVisible());
}

void TestMainWindowTopStrip::stripVisibility_data()
{
    QTest::addColumn<bool>("toolbarOn");
    QTest::addColumn<QStringList>("shownIds");
    QTest::addColumn<bool>("stripShown");
    QTest::addColumn<QList<bool>>("separators");
    QTest::newRow("toolbar off") << false << QStringList{QStringLiteral("sidebar")} << false << QList<bool>{};
    QTest::newRow("every action off") << true << QStringList{} << false << QList<bool>{false, false, false, false};
    QTest::newRow("groups 1 and 3 only")
        << true << QStringList{QStringLiteral("sidebar"), QStringLiteral("paste-mode")} << true
        << QList<bool>{false, false, false, false};
    QTest::newRow("groups 1, 2 and 5")
        << true << QStringList{QStringLiteral("add-panel"), QStringLiteral("clipboard"), QStringLiteral("settings")}
        << true << QList<bool>{true, false, false, false};
}

void TestMainWindowTopStrip::stripVisibility()
{
    QFETCH(bool, toolbarOn);
    QFETCH(QStringList, shownIds);
    QFETCH(bool, stripShown);
    QFETCH(QList<bool>, separators);
    auto window = topStripWindow();
    QVERIFY(window);
    QHash<QString, bool> visibility;
    for (const QString &id : QuickActionConfig::defaultVisibility().keys())
        visibility.insert(id, shownIds.contains(id));
    QuickActionConfig::saveConfiguration(visibility, toolbarOn);
    window->applyToolbarConfiguration();
    QWidget *strip = window->findChild<QWidget *>(QStringLiteral("TopToolbar"));
    QCOMPARE(strip->isVisible(), stripShown);
    QCOMPARE(window->lanConnectionStatusButton()->isVisible(), stripShown);
    if (toolbarOn) {
        QCOMPARE(topStripShownIds(window->quickActionBar()), shownIds);
        QCOMPARE(topStripSeparators(window->quickActionBar()), separators);
    }
    // The view menu's entry follows.
    QCOMPARE(window->findChild<QAction *>(QStringLiteral("view.toolbar"))->isChecked(), toolbarOn);
    // Switched on again from the menu, the strip comes back with the buttons it had.
    QuickActionConfig::saveConfiguration(QuickActionConfig::defaultVisibility(), false);
    window->applyToolbarConfiguration();
    QVERIFY(!strip->isVisible());
    window->findChild<QAction *>(QStringLiteral("view.toolbar"))->trigger();
    QVERIFY(QuickActionConfig::toolbarVisible());
    QVERIFY(strip->isVisible());
}

void TestMainWindowTopStrip::pasteModeFaces()
{
    topStripSetting(QStringLiteral("operation/pasteToReservation"), false);
    auto window = topStripWindow();
    QVERIFY(window);
    QToolButton *button = window->quickActionBar()->button(QStringLiteral("paste-mode"));
    QVERIFY(button->isCheckable());
    QVERIFY(!button->isChecked());
    QCOMPARE(button->toolTip(), QStringLiteral("貼り付けモード: 通常貼付\nクリックすると予約貼付へ切り替えます"));
    QCOMPARE(button->accessibleName(), QStringLiteral("貼り付けモード: 通常貼付"));

    button->click();
    QVERIFY(SettingsAccessors::loadPasteToReservationEnabled());
    QVERIFY(button->isChecked());
    QCOMPARE(button->toolTip(), QStringLiteral("貼り付けモード: 予約貼付\nクリックすると通常貼付へ戻します"));
    QCOMPARE(button->accessibleName(), QStringLiteral("貼り付けモード: 予約貼付"));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("貼り付け時は転送予約へ登録します。"));

    button->click();
    QVERIFY(!SettingsAccessors::loadPasteToReservationEnabled());
    QVERIFY(!button->isChecked());
    QCOMPARE(button->accessibleName(), QStringLiteral("貼り付けモード: 通常貼付"));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("貼り付け時はその場で実行します。"));

    // The command does the same, and a new window starts with the stored face.
    window->findChild<QAction *>(QStringLiteral("transfer.togglePasteMode"))->trigger();
    QVERIFY(button->isChecked());
    window.reset();
    window = topStripWindow();
    QVERIFY(window->quickActionBar()->button(QStringLiteral("paste-mode"))->isChecked());
}

void TestMainWindowTopStrip::sidebarAndLogButtonsFollowTheirActions()
{
    auto window = topStripWindow();
    QVERIFY(window);
    QToolButton *sidebar = window->quickActionBar()->button(QStringLiteral("sidebar"));
    QToolButton *log = window->quickActionBar()->button(QStringLiteral("log"));
    QVERIFY(sidebar->isChecked());
    sidebar->click();
    QVERIFY(!window->driveSidebar()->isVisible());
    QVERIFY(!sidebar->isChecked());
    sidebar->click();
    QVERIFY(window->driveSidebar()->isVisible());
    QVERIFY(sidebar->isChecked());

    QCOMPARE(log->isChecked(), window->isLogExpanded());
    const bool before = window->isLogExpanded();
    log->click();
    QCOMPARE(window->isLogExpanded(), !before);
    QCOMPARE(log->isChecked(), !before);
}

void TestMainWindowTopStrip::iconSizesResizeInPlace()
{
    auto window = topStripWindow();
    QVERIFY(window);
    QToolButton *button = window->quickActionBar()->button(QStringLiteral("sort-rule-settings"));
    QToolButton *paste = window->quickActionBar()->button(QStringLiteral("paste-mode"));
    const IconSizeConfig before = IconSizeSettings::instance()->current();
    QCOMPARE(button->size(), QSize(before.mainToolbarButton, before.mainToolbarButton));
    IconSizeConfig bigger = before;
    bigger.mainToolbarIcon = before.mainToolbarIcon + 8;
    bigger.mainToolbarButton = before.mainToolbarButton + 8;
    IconSizeSettings::instance()->setCurrent(bigger, false);
    const IconSizeConfig now = IconSizeSettings::instance()->current();
    QCOMPARE(window->quickActionBar()->button(QStringLiteral("sort-rule-settings")), button);
    QCOMPARE(button->size(), QSize(now.mainToolbarButton, now.mainToolbarButton));
    QCOMPARE(button->iconSize(), QSize(now.mainToolbarIcon, now.mainToolbarIcon));
    QCOMPARE(paste->size(), QSize(now.mainToolbarButton, now.mainToolbarButton));
    QCOMPARE(window->lanConnectionStatusButton()->size(), QSize(now.mainToolbarButton, now.mainToolbarButton));
    for (const QuickActionBar::Group &group : window->quickActionBar()->groups()) {
        if (group.separator)
            QCOMPARE(group.separator->height(), now.mainToolbarIcon);
    }
    IconSizeSettings::instance()->setCurrent(before, false);
    QCOMPARE(button->size(), QSize(before.mainToolbarButton, before.mainToolbarButton));
}

void TestMainWindowTopStrip::lanStatusButtonOpensNetworkSettings()
{
    auto window = topStripWindow();
    QVERIFY(window);
    QString category;
    QTimer::singleShot(0, window.get(), [&]() {
        QDialog *dialog = window->openSettingsDialog();
        if (!dialog)
            return;
        if (auto *settings = qobject_cast<SettingsDialog *>(dialog); settings && settings->categoryList()->currentItem())
            category = settings->categoryList()->currentItem()->text();
        dialog->reject();
    });
    window->lanConnectionStatusButton()->click();
    QCOMPARE(category, QStringLiteral("ネットワーク"));
}

void TestMainWindowTopStrip::clipboardPage()
{
    auto window = topStripWindow();
    QVERIFY(window);
    QuickActionBar *bar = window->quickActionBar();
    QDockWidget *dock = window->toolPanelDock();
    // Nothing is recorded before the page exists.
    QVERIFY(!window->clipboardPanel());
    QVERIFY(!window->clipboardHistory()->isMonitoring());
    QVERIFY(window->findChild<QAction *>(QStringLiteral("tool.clipboard"))->isEnabled());

    QVERIFY(QMetaObject::invokeMethod(window.get(), "toggleClipboardPanel"));
    QVERIFY(dock->isVisible());
    QVERIFY(window->clipboardPanel());
    QVERIFY(window->clipboardHistory()->isMonitoring());
    QCOMPARE(window->toolPanelWidget()->currentTab(), ToolPanelWidget::Clipboard);
    QCOMPARE(topStripCheckedToolButtons(bar), QStringList{QStringLiteral("clipboard")});
    QVERIFY(QMetaObject::invokeMethod(window.get(), "toggleClipboardPanel"));
    QVERIFY(!dock->isVisible());
    QCOMPARE(topStripCheckedToolButtons(bar), QStringList{});

    // The quick-action buttons switch pages without hiding the dock.
    bar->button(QStringLiteral("transfer-reservation"))->click();
    QVERIFY(dock->isVisible());
    QCOMPARE(topStripCheckedToolButtons(bar), QStringList{QStringLiteral("transfer-reservation")});
    bar->button(QStringLiteral("clipboard"))->click();
    QVERIFY(dock->isVisible());
    QCOMPARE(topStripCheckedToolButtons(bar), QStringList{QStringLiteral("clipboard")});
    bar->button(QStringLiteral("clipboard"))->click();
    QVERIFY(dock->isVisible());
    QCOMPARE(topStripCheckedToolButtons(bar), QStringList{QStringLiteral("clipboard")});
    // Closing the dock unchecks the buttons.
    dock->close();
    QCOMPARE(topStripCheckedToolButtons(bar), QStringList{});

    // The return button of the floating clipboard page docks it on the right.
    window->showClipboardPanel();
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->setFloating(true);
    QTRY_VERIFY(window->clipboardPanel()->returnButton()->isVisible());
    window->clipboardPanel()->returnButton()->click();
    QVERIFY(!dock->isFloating());
    QCOMPARE(window->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    QVERIFY(dock->isVisible());
    QCOMPARE(window->toolPanelWidget()->currentTab(), ToolPanelWidget::Clipboard);
    QTRY_VERIFY(!window->clipboardPanel()->returnButton()->isVisible());
}

void TestMainWindowTopStrip::savedToolPanelTab()
{
    {
        auto window = topStripWindow();
        QVERIFY(window);
        window->showClipboardPanel();
        window->saveUiState();
        QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/toolPanelTab")).toInt(),
                 window->toolPanelWidget()->indexForTab(ToolPanelWidget::Clipboard));
    }
    // The dock comes back where it was, visible, with its pages built and the
    // clipboard page in front.
    auto window = topStripWindow();
    QVERIFY(window);
    QVERIFY(window->toolPanelDock()->isVisible());
    QCOMPARE(window->dockWidgetArea(window->toolPanelDock()), Qt::RightDockWidgetArea);
    QVERIFY(window->isToolPanelContentReady());
    QCOMPARE(window->toolPanelWidget()->currentTab(), ToolPanelWidget::Clipboard);
    QCOMPARE(topStripCheckedToolButtons(window->quickActionBar()), QStringList{QStringLiteral("clipboard")});
    // A page chosen by its tab is saved too.
    window->toolPanelWidget()->setCurrentTab(ToolPanelWidget::TransferReservation);
    window->saveUiState();
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/toolPanelTab")).toInt(),
             window->toolPanelWidget()->indexForTab(ToolPanelWidget::TransferReservation));
}

void TestMainWindowTopStrip::dockTitleFollowsTheLanguage()
{
    auto window = topStripWindow();
    QVERIFY(window);
    window->showClipboardPanel();
    QCOMPARE(window->toolPanelDock()->windowTitle(), QStringLiteral("ツール"));
    topStripSetting(QStringLiteral("startup/language"), QStringLiteral("en"));
    window->applyLanguageFromSettings();
    QCOMPARE(window->toolPanelDock()->windowTitle(), QStringLiteral("Tools"));
    QCOMPARE(window->quickActionBar()->button(QStringLiteral("paste-mode"))->accessibleName(),
             QStringLiteral("Paste mode: normal paste"));
    QCOMPARE(topStripCheckedToolButtons(window->quickActionBar()), QStringList{QStringLiteral("clipboard")});
    topStripSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
    window->applyLanguageFromSettings();
    QCOMPARE(window->toolPanelDock()->windowTitle(), QStringLiteral("ツール"));
}

void TestMainWindowTopStrip::layoutWithFilledStrip()
{
    // Every quick action shown, the tool panel open on the clipboard page.
    QHash<QString, bool> all;
    for (const QString &id : QuickActionConfig::defaultVisibility().keys())
        all.insert(id, true);
    QuickActionConfig::saveConfiguration(all, true);
    QStringList problems;
    for (const QString &language : {QStringLiteral("ja"), QStringLiteral("en")}) {
        topStripSetting(QStringLiteral("startup/language"), language);
        auto window = std::make_unique<MainWindow>();
        window->resize(1400, 860);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->showClipboardPanel();
        QVERIFY2(QTest::qWaitFor([&]() { return !window->relayoutTimer()->isActive(); }, PELMORA_TEST_WAIT_MS),
                 "the relayout after opening the clipboard panel never finished");
        QCoreApplication::processEvents();
        QCOMPARE(topStripShownIds(window->quickActionBar()).size(), 12);
        for (const QString &line : PelmoraTest::auditLayout(window.get()))
            problems.append(QStringLiteral("[%1] ").arg(language) + line);
        PelmoraTest::saveGrabArtifact(window.get(), QStringLiteral("mainwindow-topstrip-") + language);
    }
    topStripSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestMainWindowTopStrip)
#include "tst_mainwindowtopstrip.moc"
