// The clipboard history service and the help guide of the main window.
#include "mainwindow/MainWindow.h"

#include "mainwindow/ClipboardHistoryService.h"
#include "mainwindow/HelpDialog.h"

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
