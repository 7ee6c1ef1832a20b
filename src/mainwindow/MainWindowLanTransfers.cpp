// The LAN transfer feature of the main window: the LAN service start, the
// LAN user interface controller and its notices, the status texts and panel
// refreshes they ask for, the LAN send of the panels, and the routing of
// copies and moves that involve a peer's share.
#include "mainwindow/MainWindow.h"

#include "app/ApplicationBusyTest.h"
#include "app/PelmoraPerf.h"
#include "collection/CollectionService.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanActivityNotificationController.h"
#include "lan/ui/LanActivityToast.h"
#include "lan/ui/LanTransferUiController.h"
#include "mainwindow/AuxiliaryWindowCoordinator.h"
#include "marquee/MarqueeController.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "panels/FilePanelManager.h"
#include "transfer/engine/FileEndpointId.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace {
constexpr int kMainWindowLanIntroDelayMs = 800;
constexpr int kMainWindowLanCloseMessageMs = 5000;
} // namespace

void MainWindow::setupLanTransferFeature()
{
    PelmoraPerf::Scope perf(QStringLiteral("LAN initialize"));
    LanTransferManager *manager = LanTransferManager::instance();
    // Started whatever the LAN setting says: the manager starts or stops the
    // server itself from the settings.
    manager->initialize();

    m_lanUi = new LanTransferUiController(this, this);
    // Its progress window shows, hides and comes back with the main window.
    m_lanUi->setWindowHost(AuxiliaryWindowCoordinator::instance());
    connect(m_lanUi, &LanTransferUiController::activityChanged, this, &MainWindow::refreshActivityStatus);
    connect(m_lanUi, &LanTransferUiController::logLine, this, &MainWindow::appendApplicationLog);
    connect(manager, &LanTransferManager::serverStateChanged, this, &MainWindow::onLanServerStateChanged);
    if (m_lanLabel)
        m_lanLabel->setText(LanSettings::isEnabled() ? tr("LAN転送: 有効") : tr("LAN転送: 無効"));
    // The status button follows the peers, the server and the LAN switch.
    setupLanBrowse();
    // A smoke-test run asks nothing: the modal introduction would hold it
    // open whenever its timer came before the run's close.
    if (!QCoreApplication::arguments().contains(QStringLiteral("--smoke-test"))) {
        QTimer::singleShot(kMainWindowLanIntroDelayMs, this, [this] {
            if (m_lanUi)
                m_lanUi->showIntroIfNeeded();
        });
    }
    // The collection service, its notice and its start-up check.
    setupCollectionFeature();

    m_lanNotifications = new LanActivityNotificationController(this, this);
    connect(m_lanNotifications, &LanActivityNotificationController::openActivityRequested, this,
            &MainWindow::onLanActivityRequested);
    connect(m_lanUi, &LanTransferUiController::remoteDirectoryRefreshRequested, this,
            &MainWindow::refreshRemotePanelsAfterLan);
    connect(m_lanUi, &LanTransferUiController::localDirectoryRefreshRequested, this,
            &MainWindow::refreshLocalPanelsAfterLan);
    connect(m_lanUi, &LanTransferUiController::openRemotePeerRequested, this, &MainWindow::onLanDeviceSelected);
    if (m_queueRunner)
        setLanTransferUi(m_lanUi);
    if (m_panelManager)
        connect(m_panelManager, &FilePanelManager::lanSendRequested, this, &MainWindow::onLanSendRequested);
    connect(AuxiliaryWindowCoordinator::instance(), &AuxiliaryWindowCoordinator::userRevealProgressRequested, this,
            [this] {
                if (m_lanUi && m_lanUi->isBusy())
                    m_lanUi->revealProgressWindow();
            });

    // A LAN job keeps the program alive: no restart, update exit or quit
    // after a local run cuts it off.
    QPointer<LanTransferUiController> lanUi = m_lanUi;
    ApplicationBusyTest::addSource(m_lanUi, QStringLiteral("LAN"), [lanUi] { return lanUi && lanUi->isBusy(); });
    TransferExecutionManager::instance()->setBusyProbe([lanUi] { return lanUi && lanUi->isBusy(); });
}

void MainWindow::onLanServerStateChanged(bool listening, quint16 port, const QString &error)
{
    Q_UNUSED(port);
    Q_UNUSED(error);
    if (!m_lanLabel)
        return;
    m_lanLabel->setText(listening || LanSettings::isEnabled() ? tr("LAN転送: 有効") : tr("LAN転送: 無効"));
    updateLanConnectionStatusIcon();
}

void MainWindow::onLanActivityRequested()
{
    if (m_lanUi && m_lanUi->isBusy())
        m_lanUi->revealProgressWindow();
    else
        openNetworkSettings();
}

void MainWindow::refreshRemotePanelsAfterLan(const QString &deviceId, const QString &shareId,
                                             const QString &relativePath)
{
    Q_UNUSED(relativePath);
    if (!m_panelManager)
        return;
    for (FilePanel *panel : m_panelManager->panels()) {
        if (!panel || !panel->isRemoteMode() || panel->remoteDeviceId() != deviceId)
            continue;
        const QString panelShare = panel->remoteShareId();
        if (shareId.isEmpty() || panelShare == shareId || panelShare.isEmpty())
            panel->scheduleRefresh();
    }
}

void MainWindow::refreshLocalPanelsAfterLan(const QString &path)
{
    if (!m_panelManager)
        return;
    for (FilePanel *panel : m_panelManager->panels()) {
        if (panel && !panel->isRemoteMode() && panel->displaysAffectedPath(path))
            panel->scheduleRefresh();
    }
}

void MainWindow::openLanConnectDialog()
{
    if (m_lanUi)
        m_lanUi->openConnectDialog();
}

void MainWindow::onLanSendRequested(const QStringList &paths)
{
    if (m_lanUi)
        m_lanUi->startSend(paths);
}

void MainWindow::sendActivePanelSelectionOverLan()
{
    FilePanel *active = m_panelManager ? m_panelManager->activePanel() : nullptr;
    if (!active || !m_lanUi)
        return;
    m_lanUi->startSend(active->selectedFilePaths());
}

void MainWindow::copyActivePanelSelectionToRemotePanel()
{
    FilePanel *active = m_panelManager ? m_panelManager->activePanel() : nullptr;
    if (!active || !m_lanUi || active->isRemoteMode())
        return;
    const QStringList paths = active->selectedFilePaths();
    if (paths.isEmpty())
        return;
    for (FilePanel *panel : m_panelManager->panels()) {
        if (panel && panel->isRemoteMode()) {
            m_lanUi->tryStartEndpointTransfer(paths, panel->currentPath(), false);
            return;
        }
    }
    m_lanUi->startSend(paths);
}

bool MainWindow::routeLanEndpointTransfer(const QStringList &sources, const QString &targetDirectory, bool move)
{
    bool involvesLan = FileEndpointId::isLanEncoded(targetDirectory);
    for (const QString &source : sources)
        involvesLan = involvesLan || FileEndpointId::isLanEncoded(source);
    if (!involvesLan)
        return false;
    // A peer's share is never a local path: without the LAN interface the
    // request is dropped rather than carried out locally.
    if (m_lanUi)
        m_lanUi->tryStartEndpointTransfer(sources, targetDirectory, move);
    return true;
}

bool MainWindow::revealLanProgressForUser()
{
    const bool localRunning = m_transferUi && m_transferUi->isTransferRunning();
    if (!m_lanUi || !m_lanUi->isJobBusy() || localRunning)
        return false;
    m_lanUi->revealProgressWindow();
    return true;
}

void MainWindow::stopLanJobs()
{
    if (m_lanUi)
        m_lanUi->cancelCurrent();
}

bool MainWindow::hideForLanJob(QCloseEvent *event)
{
    if (!m_lanUi || !m_lanUi->isBusy())
        return false;
    saveUiState();
    event->ignore();
    hide();
    MarqueeController::instance()->onMainWindowStateChanged();
    if (CollectionService::instance()->suppressesProgressAutoShow()) {
        statusBar()->showMessage(tr("LAN差分回収はバックグラウンドで継続します。"), kMainWindowLanCloseMessageMs);
        return true;
    }
    m_lanUi->revealProgressWindow();
    statusBar()->showMessage(m_lanUi->isTransferBusy() ? tr("LAN転送は進捗ウィンドウで継続します。")
                                                       : tr("振り分け準備は進捗ウィンドウで継続します。"),
                             kMainWindowLanCloseMessageMs);
    return true;
}

LanTransferUiController *MainWindow::lanTransferUiController() const
{
    return m_lanUi;
}

bool MainWindow::isLanJobBusy() const
{
    return m_lanUi && m_lanUi->isBusy();
}
