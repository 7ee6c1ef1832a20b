#include "mainwindow/MainWindow.h"

#include "lan/service/LanTransferManager.h"

#include "app/EscapeClosesWindowFilter.h"
#include "app/PelmoraPerf.h"
#include "app/TextInputContextMenuFilter.h"
#include "app/TopLevelWindowPlacer.h"
#include "mainwindow/FittingStatusBar.h"
#include "archive/ArchiveService.h"
#include "marquee/MarqueeController.h"
#include "orchestration/TransferUiController.h"
#include "panels/FilePanelManager.h"
#include "reservations/TransferReservationStore.h"
#include "sortrules/SortRuleRepository.h"
#include "settings/SettingsAccessors.h"
#include "sortrules/SortRuleRepository.h"
#include "transfer/engine/FileOperationService.h"

#include <QApplication>
#include <QDockWidget>
#include <QIcon>
#include <QStatusBar>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    PelmoraPerf::Scope perf(QStringLiteral("MainWindow ctor body"));
    // Before anything shows a message: every message fits the bar.
    setStatusBar(new FittingStatusBar(this));

    // Language before any widget text exists; the appearance once per run.
    applyLanguageFromSettings();
    applyStartupAppearance();
    setupWindowProperties();
    createCoreServices();
    setupAppCommands();
    setupMenus();
    setupCentralLayout();
    setupTopExtensionArea();
    setupStatusBar();
    setupSearchFeature();
    setupTransferController();
    setupTransferReservationFeature();
    setupReservationQueueRunner();
    setupWatchService();
    setupLanTransferFeature();
    setupToolPanelDock();
    bindAppCommandActions();
    qApp->installEventFilter(this);
    // Every other window opens over this one and closes with Escape.
    new TopLevelWindowPlacer(this);
    new EscapeClosesWindowFilter(this);
    setupTimers();
    connectPanelManager();
    setupArchiveService();
    initializePanels();
    applySavedSettings(false);
    restoreSessionAndLayout();
    setLogExpanded(m_logExpanded);
    rebuildPanelLayout();
    QTimer::singleShot(0, this, &MainWindow::runFirstTurn);
    QTimer::singleShot(0, this, &MainWindow::runUpdaterHandOff);
    MarqueeController::instance()->attachMainWindow(this);
    attachAuxiliaryWindowHost();
}

void MainWindow::setupWindowProperties()
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Pelmora"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/Pelmora.ico")));
    resize(1400, 860);
}

void MainWindow::createCoreServices()
{
    m_fileOperations = new FileOperationService(this);
    m_panelManager = new FilePanelManager(this);
    setupClipboardFeature();
    m_ruleRepository = new SortRuleRepository(this);
    // Kept from the start so that restoring an unfinished transfer always has
    // a list to put the items in.
    m_reservationStore = new TransferReservationStore(this);
}

void MainWindow::setupTimers()
{
    m_relayoutTimer = new QTimer(this);
    m_relayoutTimer->setSingleShot(true);
    connect(m_relayoutTimer, &QTimer::timeout, this, &MainWindow::rebuildPanelLayout);
    m_uiStateSaveTimer = new QTimer(this);
    m_uiStateSaveTimer->setSingleShot(true);
    m_uiStateSaveTimer->setInterval(400);
    connect(m_uiStateSaveTimer, &QTimer::timeout, this, &MainWindow::saveUiState);
}

void MainWindow::initializePanels()
{
    {
        PelmoraPerf::Scope panels(QStringLiteral("FilePanel initializeDefaultPanels"));
        m_panelManager->initializeDefaultPanels();
    }
    connectPanelCopyFeedback();
    connect(m_panelManager, &FilePanelManager::panelCountChanged, this, &MainWindow::connectPanelCopyFeedback);
    if (auto *filter = TextInputContextMenuFilter::instance())
        connect(filter, &TextInputContextMenuFilter::textCopied, this, &MainWindow::showCopyFeedback);
}

void MainWindow::activateMainPanel()
{
    // Without a session to restore, the main panel starts active.
    if (FilePanel *main = m_panelManager->mainPanel()) {
        main->setPanelTitle(tr("メインパネル"));
        m_panelManager->setActivePanel(main);
    }
}

MainWindow::~MainWindow()
{
    // The dock's visibility signals during teardown must reach no handler.
    if (m_toolPanelDock)
        disconnect(m_toolPanelDock, nullptr, this, nullptr);
    m_toolPanel = nullptr;
    // Panels let go of their LAN browse sessions while they are destroyed;
    // the manager's answers must not reach this half-destroyed window.
    disconnect(LanTransferManager::instance(), nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    MarqueeController::instance()->detachMainWindow(this);
}

void MainWindow::connectPanelManager()
{
    FilePanelManager *manager = m_panelManager;
    connect(manager, &FilePanelManager::panelCountChanged, this, [this](int) { rebuildPanelLayout(); });
    connect(manager, &FilePanelManager::activePanelChanged, this, &MainWindow::onActivePanelChanged);
    connect(manager, &FilePanelManager::activePanelPathChanged, this, &MainWindow::onActivePanelPathChanged);
    connect(manager, &FilePanelManager::activePanelViewModeChanged, this,
            &MainWindow::onActivePanelViewModeChanged);
    connect(manager, &FilePanelManager::copyRequested, this, &MainWindow::onCopyRequested);
    connect(manager, &FilePanelManager::fileTransferRequested, this, &MainWindow::onFileTransferRequested);
    connect(manager, &FilePanelManager::batchRenameRequested, this, &MainWindow::onBatchRenameRequested);
    connect(manager, &FilePanelManager::webSearchRequested, this, &MainWindow::webSearchText);
    connect(m_fileOperations, &FileOperationService::copyFinished, this, &MainWindow::onCopyFinished);
    connect(m_fileOperations, &FileOperationService::copyStarted, this,
            [this]() { statusBar()->showMessage(tr("コピー中...")); });
}

void MainWindow::runFirstTurn()
{
    // The recovery prompt comes first, over the visible window; the folder
    // watch joins here with its feature. A smoke-test run leaves both out.
    promptUnfinishedTransferRecovery();
    PelmoraPerf::Scope perf(QStringLiteral("WatchService start"));
    startWatchService();
}
