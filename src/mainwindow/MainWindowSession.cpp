// Session and window UI state of the main window: what the user was looking
// at (panel paths, active panel) and how the window was arranged.
#include "mainwindow/MainWindow.h"

#include "app/AppSettingsStore.h"
#include "app/MessageBoxHelper.h"
#include "app/PelmoraPerf.h"
#include "mainwindow/MainWindowUiStateManager.h"
#include "panels/DriveSidebar.h"
#include "panels/FilePanelManager.h"
#include "settings/SettingsAccessors.h"

#include <QDockWidget>
#include <QMessageBox>
#include <QTimer>

namespace {
const QString kMainWindowSessionPathsKey = QStringLiteral("session/paths");
const QString kMainWindowSessionActiveIndexKey = QStringLiteral("session/activeIndex");
} // namespace

MainWindowUiStateRefs MainWindow::uiStateRefs()
{
    MainWindowUiStateRefs refs;
    refs.window = this;
    refs.sidebarSplitter = m_sidebarSplitter;
    refs.sidebar = m_sidebar;
    refs.sidebarToggleAction = m_sidebarAction;
    refs.panelManager = m_panelManager;
    refs.toolPanelDock = m_toolPanelDock;
    refs.toolPanel = m_toolPanel;
    return refs;
}

MainWindowUiStateValues MainWindow::uiStateValues() const
{
    MainWindowUiStateValues values;
    values.sidebarWidth = m_sidebarWidth;
    values.panelLayoutMode = m_panelLayoutMode;
    values.logExpanded = m_logExpanded;
    values.logHeight = m_logHeight;
    return values;
}

void MainWindow::restoreSessionAndLayout()
{
    bool restored = false;
    if (SettingsAccessors::loadRestoreLastSessionEnabled()) {
        PelmoraPerf::Scope perf(QStringLiteral("session restore"));
        restored = restoreSession();
    }
    if (!restored)
        activateMainPanel();

    const MainWindowUiStateValues values = MainWindowUiStateManager::restore(uiStateRefs());
    m_logExpanded = values.logExpanded;
    m_logHeight = values.logHeight;
    m_sidebarWidth = values.sidebarWidth;
    m_panelLayoutMode = values.panelLayoutMode;
    styleLayoutModeButton();
    // A dock restored visible shows its pages, on the saved one, from the start.
    if (m_toolPanelDock && !m_toolPanelDock->isHidden() && !m_toolPanelContentReady) {
        ensureToolPanelContent();
        MainWindowUiStateManager::restoreToolPanelTab(m_toolPanel);
    }
    syncToolPanelButtonStates();
}

bool MainWindow::restoreSession()
{
    QStringList paths = AppSettingsStore::value(kMainWindowSessionPathsKey).toStringList();
    if (paths.isEmpty() || !m_panelManager)
        return false;
    // A damaged list of hundreds of entries must not freeze the start.
    if (paths.size() > kMaxRestoredPanels)
        paths = paths.mid(0, kMaxRestoredPanels);

    m_restoringSession = true;
    FilePanel *main = m_panelManager->mainPanel();
    const QList<FilePanel *> existing = m_panelManager->panels();
    for (FilePanel *panel : existing) {
        if (panel && panel != main)
            m_panelManager->removePanel(panel);
    }

    for (int i = 0; i < paths.size(); ++i) {
        FilePanel *panel = i == 0 ? main : m_panelManager->addSubPanel();
        if (panel)
            panel->navigateTo(paths.at(i));
    }
    if (main)
        main->setPanelTitle(tr("メインパネル"));
    m_restoringSession = false;

    const QList<FilePanel *> panels = m_panelManager->panels();
    const int index = AppSettingsStore::value(kMainWindowSessionActiveIndexKey, 0).toInt();
    if (index >= 0 && index < panels.size())
        m_panelManager->setActivePanel(panels.at(index));
    else if (panels.size() == 1)
        m_panelManager->setActivePanel(panels.first());
    return true;
}

void MainWindow::saveSession()
{
    QStringList paths;
    int activeIndex = -1;
    if (m_panelManager) {
        const QList<FilePanel *> panels = m_panelManager->panels();
        for (FilePanel *panel : panels) {
            if (!panel)
                continue;
            if (panel == m_panelManager->activePanel())
                activeIndex = paths.size();
            paths.append(panel->currentPath());
        }
    }
    AppSettingsStore::setValue(kMainWindowSessionPathsKey, paths);
    AppSettingsStore::setValue(kMainWindowSessionActiveIndexKey, activeIndex);
    // After a layout reset the log keys stay cleared until the next start.
    if (!m_layoutResetThisRun) {
        AppSettingsStore::setValue(QStringLiteral("ui/logExpanded"), m_logExpanded);
        AppSettingsStore::setValue(QStringLiteral("ui/logHeight"), m_logHeight);
    }
    AppSettingsStore::save();
}

void MainWindow::scheduleSaveUiState()
{
    if (m_uiStateSaveTimer)
        m_uiStateSaveTimer->start();
    else
        saveUiState();
}

void MainWindow::saveUiState()
{
    // A reset promised the default layout at the next start; writing the
    // current arrangement again would break that promise.
    if (m_layoutResetThisRun)
        return;
    MainWindowUiStateManager::save(uiStateRefs(), uiStateValues());
}

void MainWindow::flushPersistentState()
{
    saveSession();
    saveUiState();
}

void MainWindow::resetUiLayout()
{
    const QString title = tr("レイアウトのリセット");
    const auto answer = MessageBoxHelper::question(
        this, title,
        tr("ウィンドウ位置、サイズ、サイドバー幅、分割位置などの保存されたレイアウトを初期状態に戻します。よろしいですか？\n"
           "※適用にはアプリの再起動が必要です。"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (m_uiStateSaveTimer)
        m_uiStateSaveTimer->stop();
    m_layoutResetThisRun = true;
    MainWindowUiStateManager::clearSavedLayout();
    QMessageBox::information(this, title,
                             tr("レイアウト設定をクリアしました。次回のアプリ起動時に標準のレイアウトで表示されます。"),
                             QMessageBox::Ok);
}
