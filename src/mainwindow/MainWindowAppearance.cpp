// Language, appearance and the saved settings the window applies to itself:
// the one translator, the re-translation of every text, font, colours,
// theme, the icon set (once per run) and icon sizes.
#include "mainwindow/MainWindow.h"

#include "app/IconSizeSettings.h"
#include "app/JsonTranslator.h"
#include "app/OpenWindowRetranslator.h"
#include "app/ThemeManager.h"
#include "app/UiLanguage.h"
#include "lan/protocol/LanSettings.h"
#include "mainwindow/QuickActionBar.h"
#include "panels/DriveSidebar.h"
#include "panels/FilePanelManager.h"
#include "panels/ToolPanelWidget.h"
#include "settings/AppShortcutManager.h"
#include "settings/SettingsAccessors.h"

#include <QApplication>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>

namespace {
const char TranslatorObjectName[] = "PelmoraApplicationTranslator";

// The application has one translator whichever window asks first.
JsonTranslator *applicationTranslator()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (auto *existing = app->findChild<JsonTranslator *>(QLatin1String(TranslatorObjectName),
                                                          Qt::FindDirectChildrenOnly))
        return existing;
    auto *translator = new JsonTranslator(app);
    translator->setObjectName(QLatin1String(TranslatorObjectName));
    QCoreApplication::installTranslator(translator);
    return translator;
}
} // namespace

void MainWindow::applyLanguageFromSettings()
{
    const QString language = SettingsAccessors::loadLanguage();
    // Windows without a handler of their own switch with the rest.
    OpenWindowRetranslator::install();
    if (!m_translator)
        m_translator = applicationTranslator();
    if (m_translator)
        m_translator->loadLanguage(language);
    // Qt's own texts and the locale follow; open windows hear of the switch.
    UiLanguage::apply(language);
    retranslateUi();
}

void MainWindow::retranslateUi()
{
    setWindowTitle(QStringLiteral("Pelmora"));
    menuBar()->clear();
    setupMenus();
    bindAppCommandActions();
    AppShortcutManager::instance().loadFromSettings();
    AppShortcutManager::instance().applyAll();
    syncMenuActionStates();
    if (m_logTitleLabel)
        m_logTitleLabel->setText(tr("ログ"));
    if (m_lanLabel)
        m_lanLabel->setText(LanSettings::isEnabled() ? tr("LAN転送: 有効") : tr("LAN転送: 無効"));
    updateStatusInfo(-1, -1);
    refreshActivityStatus();
    updateLogToggleButtonText();
    if (m_sidebar)
        m_sidebar->refreshDrives();
    if (m_panelManager) {
        const QList<FilePanel *> panels = m_panelManager->panels();
        for (FilePanel *panel : panels) {
            if (panel)
                panel->retranslateUi();
        }
        m_panelManager->retranslatePanelTitles();
    }
    if (m_toolPanelDock)
        m_toolPanelDock->setWindowTitle(tr("ツール"));
    if (m_toolPanel)
        m_toolPanel->retranslateUi();
    syncToolPanelButtonStates();
    updateToolbarButtonsAppearance();
}

void MainWindow::applyAppearanceFromSettings()
{
    const QFont font = SettingsAccessors::loadAppFont(QApplication::font());
    QApplication::setFont(font);
    ThemeManager *theme = ThemeManager::instance();
    theme->setBaseFont(font);
    theme->setFontColor(SettingsAccessors::loadAppFontColor());
    theme->setColorTheme(SettingsAccessors::loadStartupColorTheme());
    if (!m_startupAppearanceApplied) {
        theme->clearIconCache();
        const QString requested = SettingsAccessors::loadStartupIconTheme();
        const QString resolved = theme->resolvedUsableIconThemeId(requested);
        if (resolved != requested)
            SettingsAccessors::saveStartupIconTheme(resolved);
        theme->setIconTheme(resolved);
    }
    IconSizeSettings::instance()->load();
    theme->applyTheme();
    if (m_sidebar)
        m_sidebar->refreshDrives();
    applyToolbarIconMetrics();
}

void MainWindow::applyStartupAppearance()
{
    if (m_startupAppearanceApplied)
        return;
    applyAppearanceFromSettings();
    m_startupAppearanceApplied = true;
}

void MainWindow::applyToolbarIconMetrics()
{
    const int button = IconSizeSettings::instance()->current().mainToolbarButton;
    if (m_topToolbar) {
        const QFontMetrics metrics(QApplication::font());
        m_topToolbar->setMinimumHeight(qMax(metrics.height() + 16, button + 8));
        m_topToolbar->setMaximumHeight(16777215);
        if (auto *tray = m_topToolbar->findChild<QWidget *>(QStringLiteral("FutureIconTray"))) {
            if (auto *row = qobject_cast<QHBoxLayout *>(tray->layout()))
                row->setSpacing(IconSizeSettings::spacingForButton(button));
        }
    }
    if (m_quickActionBar) {
        m_quickActionBar->applyLayoutMetrics();
        updateToolbarButtonsAppearance();
    }
    if (m_sidebar)
        m_sidebar->applyIconMetrics();
    if (m_panelManager) {
        const QList<FilePanel *> panels = m_panelManager->panels();
        for (FilePanel *panel : panels) {
            if (panel)
                panel->applyIconMetrics();
        }
    }
}

void MainWindow::applySavedSettings(bool relayout)
{
    applyLanguageFromSettings();
    applyStartupAppearance();
    m_panelLayoutMode = SettingsAccessors::loadPanelLayoutMode();
    styleLayoutModeButton();
    if (relayout)
        rebuildPanelLayout();
    applyStartupPanelCountChange();
    AppShortcutManager::instance().loadFromSettings();
    AppShortcutManager::instance().applyAll();
    if (m_panelManager) {
        const QList<FilePanel *> panels = m_panelManager->panels();
        for (FilePanel *panel : panels) {
            if (!panel)
                continue;
            panel->applyDropActionFromSettings();
            panel->applyShowHiddenFilesFromSettings();
        }
    }
    updatePasteModeButton();
    applyToolbarConfiguration();
}
