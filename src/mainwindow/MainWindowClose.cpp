// Closing the window: windows beside it with unsaved edits ask first.
#include "mainwindow/MainWindow.h"

#include "ruleeditor/SubfolderDictionaryDialog.h"

#include <QCloseEvent>

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The dictionary window may hold unsaved edits: its own question comes
    // first, and cancelling it keeps everything open.
    if (!SubfolderDictionaryDialog::closeOpenInstance()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
