// The clipboard history service and the help guide of the main window, and
// the reservation panel's post action after a settings change.
#include "mainwindow/MainWindow.h"

#include "mainwindow/ClipboardHistoryService.h"
#include "mainwindow/HelpDialog.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferUiController.h"
#include "panels/TransferReservationPanel.h"
#include "reservations/TransferPreferences.h"

// The history lives as long as the window and only in memory; it starts
// watching the clipboard when its page is first built.
void MainWindow::setupClipboardFeature()
{
    if (!m_clipboardHistory)
        m_clipboardHistory = new ClipboardHistoryService(this);
}

// "ヘルプガイド..." and the command "app.help": the shared help window at its
// first topic.
void MainWindow::onOpenHelpGuide()
{
    HelpDialog::openTopic(this, QString());
}

// The panel shows the stored default again, unless a run is under way: a
// transfer, its planning or a queued run keeps the post action the user
// chose for it (a queued run reads the panel's choice at its end).
void MainWindow::applyDefaultReservationPostAction()
{
    if (!m_reservationPanel)
        return;
    if (m_transferUi && m_transferUi->isTransferRunning())
        return;
    if (m_queueRunner && m_queueRunner->isRunning())
        return;
    m_reservationPanel->setPostAction(loadDefaultTransferPostAction());
}
