// Windows that work beside the main window: the subfolder dictionary editor
// (one shared window on the rule repository).
#include "mainwindow/MainWindow.h"

#include "ruleeditor/SubfolderDictionaryDialog.h"

void MainWindow::onOpenSubfolderDictionaryDialog()
{
    if (!m_ruleRepository)
        return;
    SubfolderDictionaryDialog::openSingleton(m_ruleRepository, this);
}
