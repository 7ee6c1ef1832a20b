// The tool panel dock: one dock on the right whose tab pages (search,
// clipboard history, transfer reservations) are built together, once, the
// first time the dock shows or a page is asked for. Pages that do not exist
// yet are simply absent.
#include "mainwindow/MainWindow.h"

#include "mainwindow/ClipboardPanel.h"
#include "mainwindow/MainWindowLayoutRules.h"
#include "panels/FilePanelManager.h"
#include "panels/ToolPanelWidget.h"
#include "panels/TransferReservationPanel.h"
#include "reservations/TransferReservationStore.h"
#include "search/SearchController.h"
#include "search/SearchResultPanel.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QLayout>
#include <QTimer>

QDockWidget *MainWindow::toolPanelDock() const
{
    return m_toolPanelDock;
}

void MainWindow::setupToolPanelDock()
{
    m_toolPanel = new ToolPanelWidget(this);
    m_toolPanelDock = new QDockWidget(tr("ツール"), this);
    m_toolPanelDock->setObjectName(QStringLiteral("ToolPanelDock"));
    m_toolPanelDock->setAccessibleName(tr("ツールパネル"));
    m_toolPanelDock->setWidget(m_toolPanel);
    m_toolPanelDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_toolPanelDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                                 | QDockWidget::DockWidgetFloatable);
    m_toolPanelDock->setMinimumWidth(280);
    addDockWidget(Qt::RightDockWidgetArea, m_toolPanelDock);
    m_toolPanelDock->hide();

    connect(m_toolPanelDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (!m_toolPanelDock || !m_toolPanel)
            return;
        if (visible && !m_toolPanelContentReady)
            ensureToolPanelContent();
        syncToolPanelButtonStates();
        updateToolPanelReturnButtons();
        // A docked dock takes room the panels had on the screen, and gives it back.
        rebuildPanelLayout();
    });
    connect(m_toolPanelDock, &QDockWidget::topLevelChanged, this, [this](bool) {
        if (m_toolPanelDock && m_toolPanel)
            updateToolPanelReturnButtons();
        rebuildPanelLayout();
    });
    connect(m_toolPanel, &ToolPanelWidget::currentTabChanged, this, [this] {
        syncToolPanelButtonStates();
        scheduleSaveUiState();
    });
    if (m_reservationStore)
        connect(m_reservationStore, &TransferReservationStore::changed, this, &MainWindow::refreshActivityStatus);
}

void MainWindow::bringRestoredFloatingDockOver()
{
    // A dock left floating comes back with the window's state and is shown
    // with the window, before it: the window manager cannot take it for the
    // window's own while the window is not yet mapped, and stacks the window
    // over it. Shown again now, it is the window's, and stays over it as a
    // dock floated during the session does.
    if (!m_toolPanelDock || !m_toolPanelDock->isFloating() || !m_toolPanelDock->isVisible())
        return;
    m_toolPanelDock->hide();
    m_toolPanelDock->show();
    m_toolPanelDock->raise();
}

void MainWindow::ensureToolPanelContent()
{
    if (m_toolPanelContentReady || !m_toolPanel)
        return;
    if (m_searchController) {
        QWidget *searchPage = m_searchController->ensureSearchPanel();
        m_searchResultPanel = m_searchController->ensureResultPanel();
        m_toolPanel->addSearchPage(searchPage);
    }
    ensureClipboardPanel();
    if (m_clipboardPanel)
        m_toolPanel->addClipboardPage(m_clipboardPanel);
    ensureReservationPanel();
    m_toolPanel->addTransferReservationPage(m_reservationPanel);
    m_toolPanelContentReady = true;
}

void MainWindow::updateToolPanelReturnButtons()
{
    const bool floatingShown = m_toolPanelDock && m_toolPanelDock->isVisible() && m_toolPanelDock->isFloating();
    if (m_clipboardPanel)
        m_clipboardPanel->setDockReturnButtonVisible(floatingShown);
    if (m_searchController)
        m_searchController->updateDockReturnButton(m_toolPanelDock);
    if (m_reservationPanel)
        m_reservationPanel->setDockReturnButtonVisible(floatingShown);
}

void MainWindow::syncToolPanelButtonStates()
{
    // The quick-action buttons carry their id in "quickActionId"; absent ones are skipped.
    const bool shown = m_toolPanelDock && m_toolPanelDock->isVisible();
    const ToolPanelWidget::Tab current = m_toolPanel ? m_toolPanel->currentTab() : ToolPanelWidget::Search;
    const struct
    {
        const char *id;
        ToolPanelWidget::Tab tab;
    } buttons[] = {{"search", ToolPanelWidget::Search},
                   {"clipboard", ToolPanelWidget::Clipboard},
                   {"transfer-reservation", ToolPanelWidget::TransferReservation}};
    for (const auto &entry : buttons) {
        for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
            if (button->property("quickActionId").toString() != QLatin1String(entry.id) || !button->isCheckable())
                continue;
            button->setChecked(shown && current == entry.tab);
        }
    }
}

void MainWindow::showToolPanel(int tab, bool toggleIfCurrent)
{
    if (!m_toolPanelContentReady) {
        if (!m_toolPanel)
            return;
        ensureToolPanelContent();
    }
    const auto page = static_cast<ToolPanelWidget::Tab>(tab);
    if (!m_toolPanelDock || !m_toolPanel || !m_toolPanel->hasTab(page))
        return;
    if (m_toolPanelDock->isVisible() && m_toolPanel->currentTab() == page && toggleIfCurrent) {
        m_toolPanelDock->hide();
        syncToolPanelButtonStates();
        return;
    }
    m_toolPanel->setCurrentTab(page);
    showGivingWay(m_toolPanelDock);
    m_toolPanelDock->raise();
    syncToolPanelButtonStates();
    updateToolPanelReturnButtons();
    // The dock takes its width on the next layout passes; a dock shown for
    // the first time is placed only on the second.
    QTimer::singleShot(0, this, &MainWindow::fitToolPanelDockWidth);
    QTimer::singleShot(40, this, &MainWindow::fitToolPanelDockWidth);
}

void MainWindow::fitToolPanelDockWidth()
{
    if (!m_toolPanelDock || !m_toolPanelDock->isVisible() || m_toolPanelDock->isFloating() || !m_panelManager
        || !m_panelManager->widget())
        return;
    // Measure the layout as it stands after the dock appeared, not before.
    if (layout())
        layout()->activate();
    const int current = m_toolPanelDock->width();
    const int fitted = MainWindowLayoutRules::toolDockWidthLeavingPanelRoom(
        current, m_toolPanelDock->minimumWidth(), m_panelManager->widget()->width());
    if (fitted < current)
        resizeDocks({m_toolPanelDock}, {fitted}, Qt::Horizontal);
}

void MainWindow::showTransferReservationPanel()
{
    showToolPanel(ToolPanelWidget::TransferReservation, false);
}

void MainWindow::dockReservationPanelToMainWindow()
{
    if (!m_toolPanelDock)
        return;
    m_toolPanelDock->setFloating(false);
    addDockWidget(Qt::RightDockWidgetArea, m_toolPanelDock);
    showTransferReservationPanel();
}
