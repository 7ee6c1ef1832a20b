#include "mainwindow/MainWindow.h"

#include "app/TextInputContextMenuFilter.h"

#include <QStatusBar>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Pelmora"));
    resize(1400, 860);
    if (auto *filter = TextInputContextMenuFilter::instance())
        connect(filter, &TextInputContextMenuFilter::textCopied, this, &MainWindow::onTextCopied);
    statusBar();
}

MainWindow::~MainWindow() = default;

void MainWindow::onTextCopied(const QString &text)
{
    Q_UNUSED(text);
    statusBar()->showMessage(tr("コピーしました"), 2000);
}
