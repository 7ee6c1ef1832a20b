#include "mainwindow/MainWindow.h"

#include "app/PelmoraPerf.h"
#include "lan/service/LanTransferManager.h"

// Starts the LAN service whatever the LAN setting says: the manager starts or
// stops the server itself from the settings. The LAN user interface joins here
// with the LAN jobs.
void MainWindow::setupLanTransferFeature()
{
    PelmoraPerf::Scope perf(QStringLiteral("LAN initialize"));
    LanTransferManager::instance()->initialize();
    setupLanBrowse();
    setupCollectionFeature();
}
