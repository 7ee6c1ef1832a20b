// Closing the window, work that goes on in the background, and the start-up
// question about an unfinished transfer. Closing ends the program only when
// nothing runs; during a transfer or its planning the window hides and the
// progress window carries on, offering to show the window again.
#include "mainwindow/MainWindow.h"

#include "dialogs/TransferRecoveryPrompt.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryController.h"
#include "ruleeditor/SubfolderDictionaryDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QStatusBar>

namespace {
constexpr int kBackgroundRunMessageMs = 5000;
constexpr int kRunFinishedMessageMs = 5000;
} // namespace

void MainWindow::setupReservationQueueRunner()
{
    m_queueRunner = new ReservationQueueRunner(this);
    m_queueRunner->setJournalFailureQuestion(&TransferRecoveryPrompt::askContinueWithoutJournal);
    // Until the reservation panel shows the run's stage, the status bar does.
    connect(m_queueRunner, &ReservationQueueRunner::statusChanged, this,
            [this](const QString &text) { statusBar()->showMessage(text); });
    connect(m_queueRunner, &ReservationQueueRunner::logLine, this, &MainWindow::appendApplicationLog);
    connect(m_queueRunner, &ReservationQueueRunner::finished, this, &MainWindow::onReservationRunFinished);
}

void MainWindow::onReservationRunFinished(bool success, bool cancelled, const QString &message,
                                          TransferPostAction postAction)
{
    if (!message.isEmpty()) {
        statusBar()->showMessage(message, kRunFinishedMessageMs);
        appendApplicationLog(message);
    } else {
        statusBar()->clearMessage();
    }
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

void MainWindow::flushPersistentState()
{
    // The session joins here with its feature; the layout is written at once.
    saveUiState();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The dictionary window may hold unsaved edits: its own question comes
    // first, and cancelling it keeps everything open.
    if (!SubfolderDictionaryDialog::closeOpenInstance()) {
        event->ignore();
        return;
    }
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (manager->isPlanning() || manager->isRunning()) {
        saveUiState();
        event->ignore();
        hide();
        manager->notifyMainWindowVisibilityChanged(false);
        manager->revealProgressWindowForUser();
        statusBar()->showMessage(tr("転送は進捗ウィンドウで継続します。そこから Pelmora を再表示できます。"),
                                 kBackgroundRunMessageMs);
        return;
    }
    saveUiState();
    event->accept();
    // Still visible at this moment: the manager lets the program end once its
    // last window has closed and nothing else works.
    manager->notifyMainWindowClosed();
}

void MainWindow::promptUnfinishedTransferRecovery()
{
    if (QCoreApplication::arguments().contains(QStringLiteral("--smoke-test")))
        return;
    TransferRecoveryController controller;
    TransferRecoveryPrompt::run(controller, m_reservationStore, this);
}
