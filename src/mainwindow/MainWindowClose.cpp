// Closing the window and work that goes on in the background. Closing ends
// the program only when nothing runs; during a transfer or its planning the
// window hides and the progress window carries on, offering to show the
// window again.
#include "mainwindow/MainWindow.h"

#include "orchestration/TransferExecutionManager.h"
#include "ruleeditor/SubfolderDictionaryDialog.h"

#include <QCloseEvent>
#include <QStatusBar>

namespace {
constexpr int kBackgroundRunMessageMs = 5000;
} // namespace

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
