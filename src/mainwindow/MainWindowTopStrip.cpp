// The top strip above the sidebar and the panels: the quick-action bar with
// its twelve buttons in the tray "FutureIconTray", and the LAN connection
// status button at its right end; the paste-mode faces; and the clipboard
// page of the tool panel dock.
#include "mainwindow/MainWindow.h"

#include "app/AppActionIcons.h"
#include "app/IconSizeSettings.h"
#include "app/ThemeManager.h"
#include "mainwindow/AppCommandCatalog.h"
#include "mainwindow/ClipboardHistoryService.h"
#include "mainwindow/ClipboardPanel.h"
#include "mainwindow/QuickActionBar.h"
#include "panels/ToolPanelWidget.h"
#include "settings/AppShortcutManager.h"
#include "settings/QuickActionConfig.h"
#include "settings/SettingsAccessors.h"
#include "settings/SettingsDialog.h"

#include <QAction>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QStatusBar>
#include <QToolButton>

namespace {
constexpr int kTopStripPasteModeMessageMs = 2500;

struct TopStripQuickAction
{
    const char *id;
    const char *label;
    const char *command; // empty: the window handles the click itself
    bool checkable;
    bool startsGroup;
};

// The order, groups and commands of the strip's buttons.
const TopStripQuickAction kTopStripQuickActions[] = {
    {"sidebar", QT_TRANSLATE_NOOP("MainWindow", "サイドバーの表示/非表示"), "", true, true},
    {"add-panel", QT_TRANSLATE_NOOP("MainWindow", "パネルを追加"), "panel.add", false, false},
    {"search", QT_TRANSLATE_NOOP("MainWindow", "検索"), "tool.search", true, true},
    {"clipboard", QT_TRANSLATE_NOOP("MainWindow", "クリップボード"), "tool.clipboard", true, false},
    {"transfer-reservation", QT_TRANSLATE_NOOP("MainWindow", "転送予約"), "tool.transferReservation", true, false},
    {"paste-mode", QT_TRANSLATE_NOOP("MainWindow", "貼付モード切替"), "transfer.togglePasteMode", true, true},
    {"sort-rule-settings", QT_TRANSLATE_NOOP("MainWindow", "振り分け条件設定"), "sort.ruleSettings", false, true},
    {"subfolder-dictionary", QT_TRANSLATE_NOOP("MainWindow", "サブフォルダ辞書設定"), "sort.dictionarySettings", false,
     false},
    {"batch-rename", QT_TRANSLATE_NOOP("MainWindow", "一括リネーム"), "file.batchRename", false, true},
    {"lan-collection", QT_TRANSLATE_NOOP("MainWindow", "相手PCにある未回収ファイルを確認・取り込みます"),
     "network.collection", false, false},
    {"log", QT_TRANSLATE_NOOP("MainWindow", "ログ"), "view.log", true, false},
    {"settings", QT_TRANSLATE_NOOP("MainWindow", "設定"), "app.settings", false, false},
};
} // namespace

void MainWindow::setupTopExtensionArea()
{
    if (!m_topToolbar || m_quickActionBar)
        return;
    const IconSizeConfig sizes = IconSizeSettings::instance()->current();
    auto *containerLayout = new QHBoxLayout(m_topToolbar);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);

    auto *tray = new QWidget(m_topToolbar);
    tray->setObjectName(QStringLiteral("FutureIconTray"));
    tray->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *trayLayout = new QHBoxLayout(tray);
    trayLayout->setContentsMargins(8, 3, 8, 3);
    trayLayout->setSpacing(IconSizeSettings::spacingForButton(sizes.mainToolbarButton));

    m_quickActionBar = new QuickActionBar(tray);
    trayLayout->addWidget(m_quickActionBar, 0);
    m_quickActionBar->beginGroup();
    for (const TopStripQuickAction &entry : kTopStripQuickActions) {
        const QString id = QString::fromLatin1(entry.id);
        const QString command = QString::fromLatin1(entry.command);
        if (entry.startsGroup && m_quickActionBar->groups().size() > 0
            && !m_quickActionBar->groups().constLast().entries.isEmpty())
            m_quickActionBar->beginGroup();
        std::function<void()> handler;
        if (id == QLatin1String("sidebar")) {
            handler = [this]() {
                if (m_sidebarAction)
                    m_sidebarAction->setChecked(!m_sidebarAction->isChecked());
            };
        } else {
            handler = [this, command]() { triggerQuickCommand(command); };
        }
        const QString label = tr(entry.label);
        QToolButton *button = entry.checkable ? m_quickActionBar->addCheckableButton(id, label, handler)
                                              : m_quickActionBar->addActionButton(id, label, handler);
        button->setProperty("quickActionId", id);
        // A button whose command is pending is disabled with it.
        button->setEnabled(command.isEmpty() || !AppCommandCatalog::isPending(command));
        if (id == QLatin1String("sidebar") && m_sidebarAction) {
            button->setChecked(m_sidebarAction->isChecked());
            connect(m_sidebarAction, &QAction::toggled, button, &QToolButton::setChecked);
        } else if (id == QLatin1String("paste-mode")) {
            updatePasteModeButton();
        }
    }
    if (QToolButton *log = m_quickActionBar->button(QStringLiteral("log")); log && m_logAction) {
        log->setChecked(m_logAction->isChecked());
        connect(m_logAction, &QAction::toggled, log, &QToolButton::setChecked);
    }
    trayLayout->addStretch(1);

    m_lanStatusButton = new QToolButton(tray);
    m_lanStatusButton->setObjectName(QStringLiteral("LanConnectionStatusButton"));
    m_lanStatusButton->setAutoRaise(true);
    m_lanStatusButton->setCursor(Qt::PointingHandCursor);
    m_lanStatusButton->setIconSize(QSize(sizes.mainToolbarIcon, sizes.mainToolbarIcon));
    m_lanStatusButton->setFixedSize(sizes.mainToolbarButton, sizes.mainToolbarButton);
    m_lanStatusButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_lanStatusButton->setAccessibleName(tr("LAN接続状態"));
    connect(m_lanStatusButton, &QToolButton::clicked, this, &MainWindow::openNetworkSettings);
    trayLayout->addWidget(m_lanStatusButton);
    updateLanConnectionStatusIcon();

    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, [this]() {
        updateToolbarButtonsAppearance();
        updateLogToggleButtonText();
        updateLanConnectionStatusIcon();
    });
    connect(IconSizeSettings::instance(), &IconSizeSettings::sizesChanged, this, &MainWindow::applyToolbarIconMetrics);
    updateToolbarButtonsAppearance();
    applyToolbarConfiguration();
    containerLayout->addWidget(tray, 1);
}

void MainWindow::triggerQuickCommand(const QString &commandId)
{
    if (QAction *action = AppShortcutManager::instance().actionFor(commandId))
        action->trigger();
    // A checkable button flips before its command runs; the command's owner
    // decides the state that shows.
    syncToolPanelButtonStates();
    updatePasteModeButton();
}

void MainWindow::applyToolbarConfiguration()
{
    if (!m_topToolbar || !m_quickActionBar)
        return;
    bool shown = false;
    if (QuickActionConfig::toolbarVisible()) {
        m_quickActionBar->applyActionVisibility([](const QString &id) { return QuickActionConfig::isVisible(id); });
        shown = m_quickActionBar->visibleActionCount() > 0;
    }
    m_topToolbar->setVisible(shown);
    syncMenuActionStates();
}

void MainWindow::updateToolbarButtonsAppearance()
{
    if (!m_quickActionBar)
        return;
    m_quickActionBar->updateButtonAppearance(
        [this](QToolButton *button, const QString &id, const QString &toolTip) {
            styleQuickActionButton(button, id, toolTip);
        });
    updatePasteModeButton();
    updateLanConnectionStatusIcon();
    applyToolbarConfiguration();
}

void MainWindow::styleQuickActionButton(QToolButton *button, const QString &id, const QString &toolTip)
{
    if (!button)
        return;
    const IconSizeConfig sizes = IconSizeSettings::instance()->current();
    button->setIcon(AppActionIcons::icon(IconLocation::MainWindowTopToolbar, id, button));
    button->setIconSize(QSize(sizes.mainToolbarIcon, sizes.mainToolbarIcon));
    button->setAutoRaise(true);
    button->setFixedSize(sizes.mainToolbarButton, sizes.mainToolbarButton);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setText(QString());
    button->setToolTip(toolTip);
    button->setStyleSheet(QString());
}

void MainWindow::updatePasteModeButton()
{
    QToolButton *button = m_quickActionBar ? m_quickActionBar->button(QStringLiteral("paste-mode")) : nullptr;
    if (!button)
        return;
    const bool on = SettingsAccessors::loadPasteToReservationEnabled();
    button->setChecked(on);
    if (on) {
        styleQuickActionButton(button, QStringLiteral("paste-reservation"),
                               tr("貼り付けモード: 予約貼付\nクリックすると通常貼付へ戻します"));
        button->setAccessibleName(tr("貼り付けモード: 予約貼付"));
    } else {
        styleQuickActionButton(button, QStringLiteral("paste-normal"),
                               tr("貼り付けモード: 通常貼付\nクリックすると予約貼付へ切り替えます"));
        button->setAccessibleName(tr("貼り付けモード: 通常貼付"));
    }
}

void MainWindow::onPasteReservationModeToggled(bool on)
{
    SettingsAccessors::savePasteToReservationEnabled(on);
    updatePasteModeButton();
    statusBar()->showMessage(on ? tr("貼り付け時は転送予約へ登録します。") : tr("貼り付け時はその場で実行します。"),
                             kTopStripPasteModeMessageMs);
}

void MainWindow::openNetworkSettings()
{
    runSettingsDialog(SettingsDialog::tr("ネットワーク"), false, true);
}

// ---- the clipboard page of the tool panel ------------------------------------

ClipboardPanel *MainWindow::clipboardPanel() const
{
    return m_clipboardPanel;
}

void MainWindow::ensureClipboardPanel()
{
    if (m_clipboardPanel || !m_clipboardHistory)
        return;
    // The history records nothing before the page exists.
    m_clipboardHistory->startMonitoring();
    m_clipboardPanel = new ClipboardPanel(m_clipboardHistory, this);
    connect(m_clipboardPanel, &ClipboardPanel::dockToMainWindowRequested, this,
            &MainWindow::dockClipboardPanelToMainWindow);
}

void MainWindow::showClipboardPanel()
{
    showToolPanel(ToolPanelWidget::Clipboard, false);
}

void MainWindow::toggleClipboardPanel()
{
    showToolPanel(ToolPanelWidget::Clipboard, true);
}

void MainWindow::dockClipboardPanelToMainWindow()
{
    if (!m_toolPanelDock)
        return;
    m_toolPanelDock->setFloating(false);
    addDockWidget(Qt::RightDockWidgetArea, m_toolPanelDock);
    showToolPanel(ToolPanelWidget::Clipboard, false);
}
