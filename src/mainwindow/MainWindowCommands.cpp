// Application commands: one action per command id, bound to the shortcut
// registry so the user's keys apply; file commands go to the active panel by
// slot name. Pending commands (AppCommandCatalog) exist disabled.
#include "mainwindow/MainWindow.h"

#include "app/TextInputUtils.h"
#include "mainwindow/AppCommandCatalog.h"
#include "orchestration/TransferExecutionManager.h"
#include "panels/DriveSidebar.h"
#include "panels/FilePanelManager.h"
#include "settings/AppShortcutManager.h"
#include "settings/QuickActionConfig.h"
#include "settings/SettingsAccessors.h"

#include <QAction>

void MainWindow::setupAppCommands()
{
    AppShortcutManager &shortcuts = AppShortcutManager::instance();
    shortcuts.registerBuiltinDefinitions();
    shortcuts.loadFromSettings();
    for (const AppCommandCatalog::Command &command : AppCommandCatalog::commands())
        shortcuts.bindAction(command.id, createCommandAction(command.id));
    shortcuts.applyAll();
}

QAction *MainWindow::createCommandAction(const QString &id)
{
    auto *action = new QAction(this);
    action->setObjectName(id);
    action->setEnabled(!AppCommandCatalog::isPending(id));
    // A held key acts once: a held Ctrl+V must not paste again and again.
    action->setAutoRepeat(false);
    connect(action, &QAction::triggered, this, [this, id]() { runCommand(id); });
    // A shortcut only fires for an action that sits on a widget: commands
    // that no menu shows (back, forward, up, ...) would never hear their keys.
    // On this window they fire while it is the active window, from any of
    // its panels' lists, trees, icon views and address bars.
    addAction(action);
    return action;
}

void MainWindow::runCommand(const QString &id)
{
    const AppCommandCatalog::Command *command = AppCommandCatalog::find(id);
    if (!command || AppCommandCatalog::isPending(id))
        return;
    if (command->textEditingGuard && TextInputUtils::isTextEditingModeActive())
        return;
    if (!command->panelSlot.isEmpty()) {
        invokeActivePanelSlot(command->panelSlot.constData());
        return;
    }
    if (id == QLatin1String("file.selectAll")) {
        if (m_panelManager && m_panelManager->activePanel())
            m_panelManager->activePanel()->selectAllItems();
    } else if (id == QLatin1String("panel.add")) {
        onAddPanelClicked();
    } else if (id == QLatin1String("panel.close")) {
        closeActiveSubPanel();
    } else if (id == QLatin1String("panel.next")) {
        activateAdjacentPanel(1);
    } else if (id == QLatin1String("panel.previous")) {
        activateAdjacentPanel(-1);
    } else if (id == QLatin1String("view.cycleLayout")) {
        cyclePanelLayoutMode();
    } else if (id == QLatin1String("tool.search")) {
        showSearchPanel();
    } else if (id == QLatin1String("tool.transferReservation") || id == QLatin1String("transfer.showReservation")) {
        showTransferReservationPanel();
    } else if (id == QLatin1String("tool.clipboard")) {
        showClipboardPanel();
    } else if (id == QLatin1String("transfer.togglePasteMode")) {
        onPasteReservationModeToggled(!SettingsAccessors::loadPasteToReservationEnabled());
    } else if (id == QLatin1String("transfer.showProgress")) {
        if (!revealLanProgressForUser())
            TransferExecutionManager::instance()->revealProgressWindowForUser();
    } else if (id == QLatin1String("transfer.emergencyStop")) {
        TransferExecutionManager::instance()->requestEmergencyStop();
        stopLanJobs();
    } else if (id == QLatin1String("network.send")) {
        sendActivePanelSelectionOverLan();
    } else if (id == QLatin1String("network.peers")) {
        openLanConnectDialog();
    } else if (id == QLatin1String("network.copyToRemote")) {
        copyActivePanelSelectionToRemotePanel();
    } else if (id == QLatin1String("sort.dictionarySettings")) {
        onOpenSubfolderDictionaryDialog();
    } else if (id == QLatin1String("file.batchRename")) {
        openBatchRenameForActivePanel();
    } else if (id == QLatin1String("app.settings")) {
        onOpenSettingsDialog();
    } else if (id == QLatin1String("network.collection")) {
        openCollectionStatusWindow();
    } else if (id == QLatin1String("network.settings")) {
        openNetworkSettings();
    } else if (id == QLatin1String("network.openPeer")) {
        openLanDevicesMenu();
    } else if (id == QLatin1String("network.refreshRemote")) {
        refreshActiveRemotePanel();
    } else if (id == QLatin1String("sort.ruleSettings")) {
        onOpenSortRuleSettingsDialog();
    } else if (id == QLatin1String("app.help")) {
        onOpenHelpGuide();
    } else if (id == QLatin1String("app.quit")) {
        close();
    }
}

void MainWindow::invokeActivePanelSlot(const char *slotName)
{
    if (!m_panelManager || !slotName)
        return;
    FilePanel *panel = m_panelManager->activePanel();
    if (!panel)
        return;
    // A command the panel does not offer is dropped without a warning.
    const QMetaObject *meta = panel->metaObject();
    if (meta->indexOfMethod(QByteArray(slotName).append("()").constData()) < 0)
        return;
    QMetaObject::invokeMethod(panel, slotName, Qt::AutoConnection);
}

void MainWindow::bindAppCommandActions()
{
    AppShortcutManager &shortcuts = AppShortcutManager::instance();
    const QStringList ids = AppCommandCatalog::viewMenuIds();
    QAction *actions[] = {m_sidebarAction,  m_toolbarAction,          m_logAction,
                          m_detailsAction,  m_iconsAction,            m_listAction,
                          m_layoutAutoAction, m_layoutSideBySideAction, m_layoutStackedAction};
    for (int i = 0; i < ids.size(); ++i) {
        if (actions[i])
            shortcuts.bindAction(ids.at(i), actions[i]);
    }
    shortcuts.applyAll();
}

void MainWindow::syncMenuActionStates()
{
    if (m_sidebarAction) {
        const QSignalBlocker block(m_sidebarAction);
        m_sidebarAction->setChecked(!m_sidebar || !m_sidebar->isHidden());
    }
    if (m_toolbarAction) {
        const QSignalBlocker block(m_toolbarAction);
        m_toolbarAction->setChecked(QuickActionConfig::toolbarVisible());
    }
    if (m_logAction) {
        const QSignalBlocker block(m_logAction);
        m_logAction->setChecked(m_logExpanded);
    }
    styleLayoutModeButton();
    if (!m_panelManager)
        return;
    if (FilePanel *active = m_panelManager->activePanel()) {
        if (!m_detailsAction || !m_iconsAction || !m_listAction)
            return;
        syncViewActions(active->viewMode());
    } else if (m_detailsAction) {
        m_detailsAction->setChecked(true);
    }
}

void MainWindow::onToolbarVisibilityToggled(bool visible)
{
    QuickActionConfig::setToolbarVisible(visible);
    applyToolbarConfiguration();
    syncMenuActionStates();
}
