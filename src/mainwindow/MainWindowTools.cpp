// Windows that work beside the main window: the subfolder dictionary editor
// (one shared window on the rule repository) and batch rename windows (a new
// one for every request, deleted when closed).
#include "mainwindow/MainWindow.h"

#include "panels/FilePanelManager.h"
#include "ruleeditor/SubfolderDictionaryDialog.h"
#include "tools/BatchRenameWindow.h"

void MainWindow::onOpenSubfolderDictionaryDialog()
{
    if (!m_ruleRepository)
        return;
    SubfolderDictionaryDialog::openSingleton(m_ruleRepository, this);
}

void MainWindow::onBatchRenameRequested(const QStringList &paths)
{
    auto *window = new BatchRenameWindow(paths, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::openBatchRenameForActivePanel()
{
    // Opens also with nothing selected: the user loads files in the window.
    QStringList paths;
    if (m_panelManager) {
        if (FilePanel *panel = m_panelManager->activePanel())
            paths = panel->selectedFilePaths();
    }
    onBatchRenameRequested(paths);
}
