// The drive sidebar's cloud-storage category: detection on the thread pool,
// the roots under the PC item, and opening or explaining a root.
#include "panels/DriveSidebar.h"

#include "app/ThemeManager.h"
#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "cloud/CloudStoragePreferences.h"
#include "panels/SidebarItemRole.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QStyle>
#include <QThreadPool>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QtConcurrent/QtConcurrentRun>

QIcon DriveSidebar::cloudStorageIcon()
{
    return ThemeManager::instance()->themedFirstExisting(
        {QStringLiteral("main-window/left-sidebar/cloud"), QStringLiteral("file-items/devices/cloud")},
        QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon));
}


void DriveSidebar::startCloudDetection()
{
    const int generation = ++m_cloudDetectionGeneration;
    CloudStorageDetector *detector = CloudStorageDetector::instance();
    // Numbered here, not when a pool thread gets to it: the detection of the
    // newest build is then also the detector's newest, whatever order the
    // pool runs them in.
    const qint64 number = detector->beginDetection();
    using Detection = CloudStorageDetector::Detection;
    auto *watcher = new QFutureWatcher<Detection>(this);
    connect(watcher, &QFutureWatcher<Detection>::finished, this, [this, watcher, generation, detector] {
        const Detection detection = watcher->result();
        watcher->deleteLater();
        // Only the newest detection's own list is shown. One overtaken by a
        // detection started since (here or anywhere in the program) is
        // dropped whole: the newer one announces its own list, and showing
        // this one after it would bring an older list back.
        if (generation != m_cloudDetectionGeneration || !m_cloudItem || !detection.stored
            || detector->generation() != detection.number) {
            ++m_droppedDetections;
            return;
        }
        m_lastAppliedGeneration = generation;
        applyCloudRoots(detection.roots);
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [detector, number] { return detector->run(number); }));
}

void DriveSidebar::applyCloudRoots(const QList<CloudStorageRoot> &roots)
{
    if (!m_cloudItem || !m_tree)
        return;
    // Remembering rewrites the settings file; the same roots arrive up to
    // three times per build (cached result, detection, announcement).
    if (!m_rememberedOnce || roots != m_rememberedRoots) {
        CloudStoragePreferences::rememberDetected(roots);
        m_rememberedRoots = roots;
        m_rememberedOnce = true;
    }
    removeCloudDriveItems(m_localDrivesItem, roots);
    removeCloudDriveItems(m_networkDrivesItem, roots);
    if (m_networkDrivesItem && m_networkDrivesItem->childCount() == 0)
        addPlaceholder(m_networkDrivesItem, tr("利用可能なネットワークドライブなし"));

    qDeleteAll(m_cloudItem->takeChildren());
    const QIcon icon = cloudStorageIcon();
    m_cloudItem->setIcon(0, icon);
    if (!CloudStoragePreferences::sidebarVisible()) {
        m_cloudItem->setHidden(true);
        return;
    }
    m_cloudItem->setHidden(false);
    const QList<CloudStorageRoot> shown = CloudStoragePreferences::sidebarRoots(roots);
    const QBrush disabled(m_tree->palette().brush(QPalette::Disabled, QPalette::Text).color());
    for (const CloudStorageRoot &root : shown) {
        auto *item = new QTreeWidgetItem(m_cloudItem);
        item->setText(0, root.displayName);
        item->setIcon(0, icon);
        item->setData(0, SidebarPathRole, root.rootPath);
        item->setData(0, SidebarDriveItemRole, false);
        item->setData(0, SidebarNetworkDriveRole, false);
        item->setData(0, SidebarCloudItemRole, true);
        item->setData(0, SidebarCloudStatusRole, int(root.status));
        item->setData(0, SidebarCloudProviderRole, int(root.provider));
        item->setToolTip(0, CloudStoragePaths::itemTooltip(root));
        if (root.status != CloudStorageStatus::Available)
            item->setForeground(0, disabled);
    }
    if (!shown.isEmpty())
        m_cloudItem->setExpanded(true);
    else
        addPlaceholder(m_cloudItem, tr("登録されたクラウドストレージはありません"));
}

void DriveSidebar::removeCloudDriveItems(QTreeWidgetItem *parent, const QList<CloudStorageRoot> &roots)
{
    if (!parent)
        return;
    for (int i = parent->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *child = parent->child(i);
        const QString path = child->data(0, SidebarPathRole).toString();
        if (!path.isEmpty() && CloudStoragePaths::drivePathIsCloudRoot(path, roots))
            delete parent->takeChild(i);
    }
}

void DriveSidebar::activateCloudItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    CloudStorageRoot root;
    root.displayName = item->text(0);
    root.provider = CloudProviderType(item->data(0, SidebarCloudProviderRole).toInt());
    root.providerName = CloudStoragePaths::canonicalProviderName(root.provider);
    if (root.providerName.isEmpty())
        root.providerName = root.displayName;
    root.rootPath = item->data(0, SidebarPathRole).toString();
    root.status = CloudStorageStatus(item->data(0, SidebarCloudStatusRole).toInt());
    const CloudRootActivation activation = CloudStoragePaths::activationFor(root);
    if (activation.allowed) {
        emit driveSelected(activation.path);
        return;
    }
    QMessageBox::information(this, activation.title, activation.message, QMessageBox::Ok);
}

QList<CloudStorageRoot> DriveSidebar::cloudRootsForAction() const
{
    CloudStorageDetector *detector = CloudStorageDetector::instance();
    return detector->hasCachedResult() ? detector->cached() : detector->detect();
}
