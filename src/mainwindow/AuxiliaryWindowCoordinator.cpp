#include "mainwindow/AuxiliaryWindowCoordinator.h"

#include "collection/CollectionService.h"

#include "lan/service/LanTransferManager.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/TransferExecutionManager.h"

#include <QCoreApplication>
#include <QDialog>

const QString AuxiliaryWindowCoordinator::kProgressLocal = QStringLiteral("progress.local");
const QString AuxiliaryWindowCoordinator::kProgressLan = QStringLiteral("progress.lan");
const QString AuxiliaryWindowCoordinator::kCollectionStatus = QStringLiteral("collection.status");
const QString AuxiliaryWindowCoordinator::kWatchStatus = QStringLiteral("watch.status");

AuxiliaryWindowCoordinator::AuxiliaryWindowCoordinator(QObject *parent)
    : QObject(parent)
{
}

AuxiliaryWindowCoordinator *AuxiliaryWindowCoordinator::instance()
{
    static AuxiliaryWindowCoordinator *coordinator = new AuxiliaryWindowCoordinator(QCoreApplication::instance());
    return coordinator;
}

void AuxiliaryWindowCoordinator::attachHost(QMainWindow *window)
{
    m_host = window;
}

bool AuxiliaryWindowCoordinator::isHostMinimized() const
{
    if (m_host)
        return m_host->windowState().testFlag(Qt::WindowMinimized);
    return PelmoraNotificationRouter::isMainWindowMinimized();
}

bool AuxiliaryWindowCoordinator::suppressAutoShow() const
{
    return isHostMinimized();
}

void AuxiliaryWindowCoordinator::registerWindow(const QString &key, QWidget *window)
{
    if (key.isEmpty())
        return;
    if (!window) {
        m_windows.remove(key);
        return;
    }
    m_windows.insert(key, QPointer<QWidget>(window));
}

void AuxiliaryWindowCoordinator::unregisterWindow(const QString &key)
{
    m_windows.remove(key);
    m_userReveals.remove(key);
}

void AuxiliaryWindowCoordinator::noteUserReveal(const QString &key)
{
    if (!key.isEmpty())
        m_userReveals.insert(key, true);
}

QWidget *AuxiliaryWindowCoordinator::windowFor(const QString &key) const
{
    return m_windows.value(key).data();
}

bool AuxiliaryWindowCoordinator::isProtectedDialog(const QWidget *window) const
{
    return qobject_cast<const QDialog *>(window) && window->windowModality() != Qt::NonModal;
}

bool AuxiliaryWindowCoordinator::collectionJobRunning(bool *runInBackground) const
{
    if (runInBackground)
        *runInBackground = false;
    if (m_collectionState)
        return m_collectionState(runInBackground);
    const CollectionService *collection = CollectionService::instance();
    if (runInBackground)
        *runInBackground = collection->runsInBackground();
    return collection->isRunning();
}

bool AuxiliaryWindowCoordinator::stillBusyFor(const QString &key) const
{
    if (m_busyTest)
        return m_busyTest(key);
    if (key == kProgressLocal) {
        const TransferExecutionManager *manager = TransferExecutionManager::instance();
        return manager->isPlanning() || manager->isRunning();
    }
    if (key == kProgressLan) {
        return LanTransferManager::instance()->isTransferBusy() || collectionJobRunning(nullptr)
               || EndpointSortCoordinator::instance()->isBusy();
    }
    return false;
}

bool AuxiliaryWindowCoordinator::runInBackgroundFor(const QString &key) const
{
    if (key != kProgressLan)
        return false;
    bool background = false;
    return collectionJobRunning(&background) && background;
}

bool *AuxiliaryWindowCoordinator::hiddenFlagFor(const QString &key)
{
    if (key == kProgressLocal)
        return &m_hiddenProgressLocal;
    if (key == kProgressLan)
        return &m_hiddenProgressLan;
    if (key == kCollectionStatus)
        return &m_hiddenCollectionStatus;
    if (key == kWatchStatus)
        return &m_hiddenWatchStatus;
    return nullptr;
}

bool AuxiliaryWindowCoordinator::hiddenFlag(const QString &key) const
{
    if (key == kProgressLocal)
        return m_hiddenProgressLocal;
    if (key == kProgressLan)
        return m_hiddenProgressLan;
    if (key == kCollectionStatus)
        return m_hiddenCollectionStatus;
    if (key == kWatchStatus)
        return m_hiddenWatchStatus;
    return false;
}

void AuxiliaryWindowCoordinator::hideRegistered(const QString &key, bool *wasVisible)
{
    if (!wasVisible)
        return;
    QWidget *window = windowFor(key);
    if (!window || isProtectedDialog(window)) {
        *wasVisible = false;
        return;
    }
    *wasVisible = window->isVisible();
    if (*wasVisible)
        window->hide();
}

void AuxiliaryWindowCoordinator::restoreRegistered(const QString &key, bool wasHidden)
{
    QWidget *window = windowFor(key);
    if (!window)
        return;
    const bool revealed = m_userReveals.value(key, false);
    const bool wanted = wasHidden || revealed;
    const bool busy = stillBusyFor(key);
    bool background = false;
    if (key == kProgressLan && collectionJobRunning(&background)) {
        if (wanted && busy && (revealed || !background))
            window->show();
        return;
    }
    if (wanted && busy)
        window->show();
}

void AuxiliaryWindowCoordinator::hideForHostMinimize()
{
    m_hiddenForMinimize = true;
    for (const QString &key : {kProgressLocal, kProgressLan, kCollectionStatus, kWatchStatus})
        hideRegistered(key, hiddenFlagFor(key));
}

void AuxiliaryWindowCoordinator::restoreAfterHostRestore()
{
    restoreRegistered(kProgressLocal, m_hiddenProgressLocal);
    restoreRegistered(kProgressLan, m_hiddenProgressLan);
    if (m_hiddenCollectionStatus) {
        if (QWidget *window = windowFor(kCollectionStatus))
            window->show();
    }
    if (m_hiddenWatchStatus) {
        if (QWidget *window = windowFor(kWatchStatus))
            window->show();
    }
    m_hiddenForMinimize = false;
    m_userReveals.clear();
    m_hiddenProgressLocal = m_hiddenCollectionStatus = m_hiddenProgressLan = m_hiddenWatchStatus = false;
}

void AuxiliaryWindowCoordinator::onHostWindowStateChanged()
{
    const bool minimised = isHostMinimized();
    if (minimised && !m_hiddenForMinimize)
        hideForHostMinimize();
    else if (!minimised && m_hiddenForMinimize)
        restoreAfterHostRestore();
}

void AuxiliaryWindowCoordinator::revealProgressForUser()
{
    noteUserReveal(kProgressLocal);
    noteUserReveal(kProgressLan);
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (manager->isPlanning() || manager->isRunning())
        manager->revealProgressWindowForUser();
    emit userRevealProgressRequested();
}

void AuxiliaryWindowCoordinator::resetForTesting()
{
    m_host.clear();
    m_windows.clear();
    m_userReveals.clear();
    m_hiddenProgressLocal = m_hiddenCollectionStatus = m_hiddenProgressLan = m_hiddenWatchStatus = false;
    m_hiddenForMinimize = false;
    m_busyTest = nullptr;
    m_collectionState = nullptr;
}
