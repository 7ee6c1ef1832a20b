#include "mainwindow/MainWindow.h"

#include "app/PelmoraPerf.h"
#include "collection/CollectionService.h"
#include "collection/CollectionStatusWindow.h"
#include "lan/ui/LanActivityToast.h"
#include "mainwindow/AuxiliaryWindowCoordinator.h"
#include "marquee/MarqueeController.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "settings/SettingsDialog.h"

#include <QTimer>

namespace {
int g_mainWindowCollectionStartupDelayMs = 2500;
constexpr int kMainWindowCollectionNoticeMs = 8000;
} // namespace

void MainWindow::setCollectionStartupDelayForTesting(int ms)
{
    g_mainWindowCollectionStartupDelayMs = ms;
}

// The collection half of the LAN start: the profiles load once, notices of
// files waiting at a peer reach the user, and the start-up check runs once
// shortly after the window is up. The service's "[Collection]" lines reach
// the application log through the LAN controller's relay, never twice.
void MainWindow::setupCollectionFeature()
{
    CollectionService *service = CollectionService::instance();
    service->initialize();
    connect(service, &CollectionService::notifyDifference, this, &MainWindow::onCollectionNotice);
    connect(MarqueeController::instance(), &MarqueeController::openCollectionRequested, this,
            &MainWindow::openCollectionStatusWindow, Qt::UniqueConnection);
    QTimer *startup = new QTimer(this);
    startup->setSingleShot(true);
    startup->setTimerType(Qt::CoarseTimer);
    connect(startup, &QTimer::timeout, this, [startup] {
        PelmoraPerf::Scope perf(QStringLiteral("Collection startup check"));
        CollectionService::instance()->runStartupChecks();
        startup->deleteLater();
    });
    startup->start(g_mainWindowCollectionStartupDelayMs);
}

void MainWindow::onCollectionNotice(const QString &profileId, const QString &title, const QString &body, int count,
                                    qint64 bytes)
{
    Q_UNUSED(profileId)
    Q_UNUSED(count)
    Q_UNUSED(bytes)
    if (PelmoraNotificationRouter::instance()->notifyInfo(title, body, QStringLiteral("collection.diff"), 7000))
        return;
    // The board did not take it: a toast, whose click opens the status window.
    if (!m_collectionNoticeToast) {
        m_collectionNoticeToast = new LanActivityToast(this, this);
        connect(m_collectionNoticeToast, &LanActivityToast::clicked, this, &MainWindow::openCollectionStatusWindow);
    }
    m_collectionNoticeToast->showMessage(title, body, kMainWindowCollectionNoticeMs);
}

LanActivityToast *MainWindow::collectionNoticeToast() const
{
    return m_collectionNoticeToast.data();
}

CollectionStatusWindow *MainWindow::collectionStatusWindow() const
{
    return m_collectionStatusWindow.data();
}

void MainWindow::openCollectionSettings()
{
    runSettingsDialog(SettingsDialog::tr("LAN差分回収"), false, true);
}

void MainWindow::openCollectionStatusWindow()
{
    if (!m_collectionStatusWindow)
        m_collectionStatusWindow = new CollectionStatusWindow(this, nullptr);
    m_collectionStatusWindow->reload();
    m_collectionStatusWindow->show();
    m_collectionStatusWindow->raise();
    m_collectionStatusWindow->activateWindow();
    AuxiliaryWindowCoordinator::instance()->registerWindow(AuxiliaryWindowCoordinator::kCollectionStatus,
                                                           m_collectionStatusWindow);
    AuxiliaryWindowCoordinator::instance()->noteUserReveal(AuxiliaryWindowCoordinator::kCollectionStatus);
}
