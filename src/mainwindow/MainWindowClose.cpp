// Closing the main window: exit only when nothing runs, otherwise hide and
// let the work go on; window-state forwarding; the exit before an update; the
// reservation queue runner and the start-up question about an unfinished
// transfer.
#include "mainwindow/MainWindow.h"

#include "app/ApplicationBusyTest.h"
#include "app/AppSettingsStore.h"
#include "archive/ArchiveService.h"
#include "dialogs/TransferRecoveryPrompt.h"
#include "lan/service/LanTransferManager.h"
#include "mainwindow/AuxiliaryWindowCoordinator.h"
#include "marquee/MarqueeController.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/ShareWaitingTransfers.h"
#include "orchestration/ReservedEndpointTransferHandler.h"
#include "panels/TransferReservationPanel.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryController.h"
#include "orchestration/PlacedFileSettler.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "ruleeditor/SubfolderDictionaryDialog.h"
#include "transfer/engine/FileOperationService.h"
#include "update/UpdateManager.h"
#include "update/UpdateSettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QWindowStateChangeEvent>

namespace {
constexpr int kRunFinishedMessageMs = 5000;
constexpr int kShownRelayoutDelayMs = 150;
} // namespace

bool MainWindow::isApplicationBusy() const
{
    if (m_fileOperations && m_fileOperations->isBusy())
        return true;
    if (m_archiveService && m_archiveService->isRunning())
        return true;
    const TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (manager->isPlanning() || manager->isRunning() || manager->isAnythingWorking())
        return true;
    if (m_queueRunner && m_queueRunner->isRunning())
        return true;
    if (m_shareWaits && !m_shareWaits->isEmpty())
        return true;
    if (isLanJobBusy())
        return true;
    return ApplicationBusyTest::isBusy();
}

QString MainWindow::busyExitRefusalText()
{
    return tr("現在ファイル操作を実行中です。\n完了後に更新してください。");
}

bool MainWindow::prepareToExitForUpdate(QString *reason)
{
    if (isApplicationBusy()) {
        if (reason)
            *reason = busyExitRefusalText();
        return false;
    }
    // The update ends the process like a close does: no worker may outlive
    // the application object.
    shutdownBackgroundWorkers();
    saveSession();
    saveUiState();
    AppSettingsStore::save();
    return true;
}

void MainWindow::shutdownBackgroundWorkers()
{
    // The transfer workers are idle whenever this runs (the busy test said
    // so); the LAN worker is stopped and joined here.
    LanTransferManager::instance()->shutdown();
}

void MainWindow::runUpdaterHandOff()
{
    UpdateManager *updater = UpdateManager::instance();
    QPointer<MainWindow> self(this);
    updater->setBusyChecker([self]() { return self && self->isApplicationBusy(); });
    updater->setPrepareExit([self](QString *reason) { return self && self->prepareToExitForUpdate(reason); });
    updater->setLogSink([self](const QString &line) {
        if (self)
            self->appendApplicationLog(line);
    });
    UpdateSettings::setInstallDirectory(QCoreApplication::applicationDirPath());
    AppSettingsStore::save();
    connect(TransferExecutionManager::instance(), &TransferExecutionManager::persistStateRequested, this,
            &MainWindow::flushPersistentState, Qt::UniqueConnection);
    updater->finishEarlierUpdate();
    updater->startStartupCheck();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The dictionary window may hold unsaved edits: its own question comes
    // first, and cancelling it keeps everything open.
    if (!SubfolderDictionaryDialog::closeOpenInstance()) {
        event->ignore();
        return;
    }
    // Transfers that wait for a share would start after the user quit, in a
    // program whose window is gone: the user decides first, cancelling by
    // default. Kept, they keep the window.
    if (!askCancelShareWaits(true)) {
        event->ignore();
        return;
    }
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (isTransferBusy()) {
        saveUiState();
        event->ignore();
        hide();
        MarqueeController::instance()->onMainWindowStateChanged();
        manager->notifyMainWindowVisibilityChanged(false);
        manager->revealProgressWindowForUser();
        statusBar()->showMessage(
            tr("転送は進捗ウィンドウで継続します。そこから Pelmora を再表示できます。"), 5000);
        return;
    }
    if (hideForLanJob(event))
        return;
    if (isApplicationBusy()) {
        // Work without a progress window of its own to carry it (an archive
        // job, a local file operation) would be killed by the exit: refuse.
        saveUiState();
        event->ignore();
        statusBar()->showMessage(tr("実行中の処理があるため終了できません。完了してから閉じてください。"), 5000);
        return;
    }
    shutdownBackgroundWorkers();
    saveSession();
    saveUiState();
    event->accept();
    manager->notifyMainWindowClosed();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        // Restored from maximised or full screen: the window manager gives
        // the window its normal geometry a moment later; until then its size
        // is not one the program grew it to. Only while the window still has
        // the size it filled the screen with: a window whose maximised size
        // the program never heard of (the window manager maximised and
        // restored it in one go) has its own size back already, and no
        // restore follows; its next resize is the user's, not one to undo.
        const Qt::WindowStates filling = Qt::WindowMaximized | Qt::WindowFullScreen;
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        if ((change->oldState() & filling) && !(windowState() & filling)) {
            m_maximisedSize = m_filledSize.isValid() && size() == m_filledSize ? size() : QSize();
        } else if (windowState() & filling) {
            m_maximisedSize = QSize();
            if (!(change->oldState() & filling))
                m_filledSize = QSize();
        }
        // The coordinator hides or restores the auxiliary windows before the
        // marquee decides whether its board stands in for the window.
        AuxiliaryWindowCoordinator::instance()->onHostWindowStateChanged();
        MarqueeController::instance()->onMainWindowStateChanged();
    }
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    MarqueeController::instance()->onMainWindowStateChanged();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    MarqueeController::instance()->onMainWindowStateChanged();
    // The room for the panels counts the window manager's frame, known only
    // once the window is mapped, and follows the screen the window is on.
    watchScreenRoom();
    // The size the program opened or restored it with (within the screen)
    // is where a window that the program grows goes back to.
    if (!m_sizeOnScreen.isValid())
        m_sizeOnScreen = size();
    if (m_relayoutTimer)
        m_relayoutTimer->start(kShownRelayoutDelayMs);
}

void MainWindow::attachAuxiliaryWindowHost()
{
    AuxiliaryWindowCoordinator *coordinator = AuxiliaryWindowCoordinator::instance();
    coordinator->attachHost(this);
    // The progress window of local transfers registers with the coordinator
    // and asks it before popping up by itself.
    TransferExecutionManager::instance()->setWindowHost(coordinator);
    // "進捗を表示" on the marquee board brings the progress windows back.
    connect(MarqueeController::instance(), &MarqueeController::progressRevealRequested, coordinator,
            &AuxiliaryWindowCoordinator::revealProgressForUser, Qt::UniqueConnection);
}

void MainWindow::setupReservationQueueRunner()
{
    m_queueRunner = new ReservationQueueRunner(this);
    m_queueRunner->setJournalFailureQuestion(&TransferRecoveryPrompt::askContinueWithoutJournal);
    // The run's stage shows in the reservation panel; without one (a
    // folder-watch job before the panel was ever shown), in the status bar.
    connect(m_queueRunner, &ReservationQueueRunner::statusChanged, this, [this](const QString &text) {
        if (m_reservationPanel)
            m_reservationPanel->setPlanningStatus(text);
        else
            statusBar()->showMessage(text);
    });
    connect(m_queueRunner, &ReservationQueueRunner::logLine, this, &MainWindow::appendApplicationLog);
    connect(m_queueRunner, &ReservationQueueRunner::finished, this, &MainWindow::onReservationRunFinished);
}

void MainWindow::onReservationRunFinished(bool success, bool cancelled, const QString &message,
                                          TransferPostAction postAction)
{
    if (m_lanTransferUi)
        m_lanTransferUi->setDeferPostAction(false);
    if (m_reservationPanel) {
        m_reservationPanel->endExecution();
        m_reservationPanel->setPlanningStatus(QString());
    }
    if (!message.isEmpty()) {
        statusBar()->showMessage(message, kRunFinishedMessageMs);
        appendApplicationLog(message);
    } else {
        statusBar()->clearMessage();
    }
    QTimer::singleShot(0, this, &MainWindow::startHeldTransfer);
    // The post action runs once, after the whole list, and never after a
    // failed or cancelled run.
    if (success && !cancelled) {
        const PowerActionResult result = SystemPowerActions::apply(postAction, false);
        if (!result.logText.isEmpty())
            appendApplicationLog(result.logText);
    }
    refreshActivityStatus();
}

void MainWindow::restoreFromBackgroundTransfer()
{
    TransferExecutionManager::presentMainWindowWidget(this);
}

void MainWindow::promptUnfinishedTransferRecovery()
{
    if (QCoreApplication::arguments().contains(QStringLiteral("--smoke-test")))
        return;
    TransferRecoveryController controller;
    // When a journal was left, the "[Recovery]" lines also tell the user, in
    // the application log, what was found and done.
    if (TransferRecoveryJournal::exists())
        connect(&controller, &TransferRecoveryController::logLine, this, &MainWindow::appendApplicationLog);
    // What the settlement of a killed watch job's files does, once each is
    // settled (maybe long after the start, once its share answers).
    connect(PlacedFileSettler::shared(), &PlacedFileSettler::logLine, this, &MainWindow::appendApplicationLog,
            Qt::UniqueConnection);
    if (TransferRecoveryPrompt::run(controller, m_reservationStore, this) != TransferRecoveryPrompt::Outcome::Restored)
        return;
    // Nothing starts by itself: the user runs the restored reservations.
    ensureReservationPanel();
    if (m_reservationPanel)
        m_reservationPanel->setPostAction(TransferPostAction::None);
    showTransferReservationPanel();
}
