// The folder watch as the main window holds it: the service created beside
// the reservation queue runner that files its recordings, its toast, its
// status window, the start on the first turn and the reload after the
// settings. The watch works on its own; this file only wires it.
#include "mainwindow/MainWindow.h"

#include "mainwindow/AuxiliaryWindowCoordinator.h"
#include "mainwindow/HelpDialog.h"
#include "marquee/MarqueeController.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferUiController.h"
#include "watch/WatchService.h"
#include "watch/WatchSettingsWidget.h"
#include "watch/WatchStatusWindow.h"
#include "watch/WatchToast.h"

#include <QApplication>
#include <QStatusBar>

namespace {
constexpr int kMainWindowWatchToastMs = 5000;
constexpr int kMainWindowWatchAppliedMs = 4000;
} // namespace

void MainWindow::setupWatchService()
{
    m_watchService = new WatchService(this);
    m_watchService->attach(m_ruleRepository, m_queueRunner, this);
    MarqueeController::instance()->attachWatchService(m_watchService);

    m_watchToast = new WatchToast(this, m_watchService);
    connect(m_watchService, &WatchService::notificationRaised, m_watchToast,
            [toast = m_watchToast](const QString &title, const QString &text) {
                toast->showMessage(title, text, kMainWindowWatchToastMs);
            });
    connect(m_watchToast, &WatchToast::clicked, this, &MainWindow::showWatchStatusWindow);
    connect(m_watchService, &WatchService::statusWindowRequested, this, &MainWindow::showWatchStatusWindow);

    // The settings page names a help chapter; the help window is ours.
    WatchSettingsWidget::setHelpOpener(
        [](QWidget *from, const QString &title) { HelpDialog::openTopic(from, title); });
}

void MainWindow::startWatchService()
{
    if (m_watchService && !QCoreApplication::arguments().contains(QStringLiteral("--smoke-test")))
        m_watchService->start();
}

void MainWindow::showWatchStatusWindow()
{
    if (!m_watchService)
        return;
    AuxiliaryWindowCoordinator *coordinator = AuxiliaryWindowCoordinator::instance();
    const QString key = AuxiliaryWindowCoordinator::kWatchStatus;
    if (!m_watchStatusWindow) {
        auto *window = new WatchStatusWindow(m_watchService, this, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        connect(window, &QObject::destroyed, coordinator, [coordinator, key]() { coordinator->unregisterWindow(key); });
        m_watchStatusWindow = window;
    }
    coordinator->registerWindow(key, m_watchStatusWindow);
    coordinator->noteUserReveal(key);
    m_watchStatusWindow->reload();
    m_watchStatusWindow->show();
    m_watchStatusWindow->raise();
    m_watchStatusWindow->activateWindow();
}

bool MainWindow::applyWatchSettings()
{
    if (!m_watchService)
        return false;
    m_watchService->reloadProfiles();
    statusBar()->showMessage(tr("設定を適用しました。%1").arg(m_watchService->scanStatusSummaryText()),
                             kMainWindowWatchAppliedMs);
    return true;
}

WatchStatusWindow *MainWindow::watchStatusWindow() const
{
    return m_watchStatusWindow;
}

