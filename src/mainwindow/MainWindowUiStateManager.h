#pragma once

#include "settings/PanelLayoutMode.h"

class FilePanelManager;
class QAction;
class QDockWidget;
class QMainWindow;
class QSplitter;
class QWidget;
class ToolPanelWidget;

// The widgets whose arrangement outlives a run. Any member may be null;
// without a window, save and restore do nothing.
struct MainWindowUiStateRefs
{
    QMainWindow *window = nullptr;
    QSplitter *sidebarSplitter = nullptr;
    QDockWidget *toolPanelDock = nullptr;
    ToolPanelWidget *toolPanel = nullptr;
    QWidget *sidebar = nullptr;
    QAction *sidebarAction = nullptr;
    FilePanelManager *panelManager = nullptr;
};

// The plain values the window keeps as members.
struct MainWindowUiStateValues
{
    int sidebarWidth = 240;
    PanelLayoutMode panelLayoutMode = PanelLayoutMode::Automatic;
    bool logExpanded = false;
    int logHeight = 140;
};

// Saves and restores the window's arrangement under the "ui/" keys of the
// settings store: geometry (kept on a screen that exists and below 95 % of
// it), dock state, sidebar, splitter, layout mode and log. Stores of older
// layout versions are upgraded once. GUI thread only.
class MainWindowUiStateManager
{
public:
    static constexpr int kLayoutVersion = 3;
    static constexpr int kMinimumSidebarWidth = 140;

    static void save(const MainWindowUiStateRefs &refs, const MainWindowUiStateValues &values);
    static MainWindowUiStateValues restore(const MainWindowUiStateRefs &refs);
    static void clearSavedLayout();
    // Brings the saved page of the tool panel to the front; nothing while
    // the pages do not exist yet.
    static void restoreToolPanelTab(ToolPanelWidget *toolPanel);

    // The stored sidebar width bounded for a window of the given width.
    static int boundedSidebarWidth(int stored, int windowWidth);

private:
    static void restoreGeometry(QMainWindow *window);
    static void dockBack(QMainWindow *window, QDockWidget *dock);
};
