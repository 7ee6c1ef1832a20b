#include "panels/DriveSidebar.h"

#include "app/IconSizeSettings.h"
#include "app/ThemeManager.h"
#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "cloud/CloudStoragePreferences.h"
#include "cloud/CloudStoragePreferencesNotifier.h"
#include "lan/service/LanTransferManager.h"
#include "panels/FilePanel.h"
#include "panels/SidebarItemRole.h"
#include "platform/NativeFileStatus.h"
#include "platform/PathText.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

DriveSidebar::Clock &testClock()
{
    static DriveSidebar::Clock c;
    return c;
}

qint64 sidebarNowMs()
{
    return testClock() ? testClock()() : QDateTime::currentMSecsSinceEpoch();
}

QTreeWidgetItem *addGroup(QTreeWidgetItem *parent, const QString &text, const QIcon &icon)
{
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, text);
    item->setIcon(0, icon);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

QIcon sidebarIcon(const char *key, const QIcon &fallback)
{
    return ThemeManager::instance()->themedSidebarItemIcon(QString::fromLatin1(key), fallback);
}

} // namespace

void DriveSidebar::setClockForTesting(const Clock &c)
{
    testClock() = c;
}

DriveSidebar::DriveSidebar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DriveSidebar"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("DriveTreeView"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIndentation(14);
    m_tree->setUniformRowHeights(true);
    applyIconMetrics();
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_tree);

    connect(m_tree, &QTreeWidget::itemActivated, this, &DriveSidebar::onItemActivated);
    connect(m_tree, &QTreeWidget::itemClicked, this, &DriveSidebar::onItemActivated);
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &DriveSidebar::onContextMenuRequested);
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] { refreshDrives(); });
    connect(CloudStoragePreferencesNotifier::instance(), &CloudStoragePreferencesNotifier::changed, this,
            &DriveSidebar::refreshDrives);
    connect(CloudStorageDetector::instance(), &CloudStorageDetector::rootsUpdated, this,
            [this](const QList<CloudStorageRoot> &roots) {
                if (m_cloudItem)
                    applyCloudRoots(roots);
            });
    connect(IconSizeSettings::instance(), &IconSizeSettings::sizesChanged, this, [this] { applyIconMetrics(); });
    connect(LanTransferManager::instance(), &LanTransferManager::peersChanged, this,
            &DriveSidebar::refreshLanDevices);
    connect(LanTransferManager::instance(), &LanTransferManager::enabledChanged, this,
            [this] { refreshLanDevices(); });

    QTimer::singleShot(0, this, [this] { refreshDrivesCore(false); });
}

DriveSidebar::~DriveSidebar() = default;

void DriveSidebar::applyIconMetrics()
{
    if (!m_tree)
        return;
    const int s = IconSizeSettings::instance()->current().sidebarIcon;
    m_tree->setIconSize(QSize(s, s));
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget#DriveTreeView::item { min-height: %1px; }")
                              .arg(qMax(IconSizeSettings::sidebarRowHeight(s), 28)));
}

void DriveSidebar::addPlaceholder(QTreeWidgetItem *parent, const QString &text)
{
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, text);
    item->setFlags(Qt::NoItemFlags);
}

bool DriveSidebar::findDrive(const QString &path, DriveList::Drive *out) const
{
    // The drives the tree shows, then the table as it is now (a drive mounted
    // since the last build).
    if (DriveList::findDrive(m_drives, PathText::withoutTrailingSlashes(path), out))
        return true;
    return DriveList::findDrive(DriveList::drives(), PathText::withoutTrailingSlashes(path), out);
}

void DriveSidebar::refreshDrives()
{
    m_networkRefreshPending = false;
    refreshDrivesCore(true);
}

void DriveSidebar::refreshDrivesCore(bool includeNetworkDrives)
{
    m_tree->clear();
    m_networkDrivesItem = nullptr;
    m_cloudItem = nullptr;
    m_lanDevicesItem = nullptr;
    m_lanItemsById.clear();

    QFileIconProvider provider;
    m_quickAccessItem = new QTreeWidgetItem(m_tree);
    m_quickAccessItem->setText(0, tr("クイックアクセス"));
    m_quickAccessItem->setIcon(0, sidebarIcon("quick", provider.icon(QFileIconProvider::Folder)));
    m_quickAccessItem->setFlags(Qt::ItemIsEnabled);
    m_quickAccessItem->setFirstColumnSpanned(true);

    m_pcItem = new QTreeWidgetItem(m_quickAccessItem);
    m_pcItem->setText(0, tr("PC"));
    m_pcItem->setIcon(0, sidebarIcon("pc", provider.icon(QFileIconProvider::Computer)));

    struct Shortcut
    {
        const char *label;
        const char *key;
        QStandardPaths::StandardLocation location;
    };
    static const Shortcut shortcuts[] = {
        {QT_TR_NOOP("Downloads"), "downloads", QStandardPaths::DownloadLocation},
        {QT_TR_NOOP("Documents"), "documents", QStandardPaths::DocumentsLocation},
        {QT_TR_NOOP("Pictures"), "pictures", QStandardPaths::PicturesLocation},
        {QT_TR_NOOP("Music"), "music", QStandardPaths::MusicLocation},
        {QT_TR_NOOP("Videos"), "videos", QStandardPaths::MoviesLocation},
    };
    for (const Shortcut &shortcut : shortcuts) {
        const QString location = QStandardPaths::writableLocation(shortcut.location);
        const QString shown = location.isEmpty() || !NativeFileStatus::isDirectory(location) ? QDir::homePath()
                                                                                              : location;
        addShortcutItem(m_quickAccessItem, tr(shortcut.label), location,
                        sidebarIcon(shortcut.key, provider.icon(QFileInfo(shown))));
    }

    m_localDrivesItem = addGroup(m_pcItem, tr("ローカルドライブ"),
                                 sidebarIcon("drive", provider.icon(QFileIconProvider::Drive)));
    m_networkDrivesItem = addGroup(m_pcItem, tr("ネットワークドライブ"),
                                   sidebarIcon("network", provider.icon(QFileIconProvider::Network)));
    m_cloudItem = addGroup(m_pcItem, CloudStoragePaths::categoryLabel(), cloudStorageIcon());
    m_cloudItem->setToolTip(0, CloudStoragePaths::categoryTooltip());
    m_cloudItem->setHidden(!CloudStoragePreferences::sidebarVisible());

    CloudStorageDetector *detector = CloudStorageDetector::instance();
    const bool haveRoots = detector->hasCachedResult();
    const QList<CloudStorageRoot> roots = haveRoots ? detector->cached() : QList<CloudStorageRoot>();

    const QIcon driveIcon = sidebarIcon("drive", provider.icon(QFileIconProvider::Drive));
    const QIcon networkIcon = sidebarIcon("network", provider.icon(QFileIconProvider::Network));
    m_drives = DriveList::drives();
    for (const DriveList::Drive &drive : std::as_const(m_drives)) {
        const QString path = drive.rootPath;
        if (CloudStoragePaths::drivePathIsCloudRoot(path, roots)) {
            if (!drive.isNetwork) {
                qInfo().noquote() << QStringLiteral("[Cloud][Detect] removed from local drives root=%1")
                                         .arg(CloudStoragePaths::redactPathForLog(path));
            }
            continue;
        }
        if (drive.isNetwork) {
            if (includeNetworkDrives)
                addDriveItem(m_networkDrivesItem, path, networkIcon, true);
            continue;
        }
        addDriveItem(m_localDrivesItem, path, driveIcon, false);
    }

    m_quickAccessItem->setExpanded(true);
    m_pcItem->setExpanded(true);
    m_localDrivesItem->setExpanded(true);

    if (includeNetworkDrives) {
        if (m_networkDrivesItem->childCount() > 0)
            m_networkDrivesItem->setExpanded(true);
        else
            addPlaceholder(m_networkDrivesItem, tr("利用可能なネットワークドライブなし"));
    } else {
        addPlaceholder(m_networkDrivesItem, tr("読み込み中..."));
        scheduleNetworkDriveRefresh();
    }

    if (haveRoots)
        applyCloudRoots(roots);
    else
        addPlaceholder(m_cloudItem, tr("読み込み中..."));

    startCloudDetection();
    refreshLanDevices();
}

void DriveSidebar::scheduleNetworkDriveRefresh()
{
    if (m_networkRefreshPending)
        return;
    m_networkRefreshPending = true;
    QTimer::singleShot(50, Qt::PreciseTimer, this, &DriveSidebar::refreshNetworkDrives);
}

void DriveSidebar::refreshNetworkDrives()
{
    m_networkRefreshPending = false;
    if (!m_networkDrivesItem || !m_tree)
        return;
    qDeleteAll(m_networkDrivesItem->takeChildren());

    const QList<CloudStorageRoot> roots = CloudStorageDetector::instance()->cached();
    QFileIconProvider provider;
    const QIcon networkIcon = sidebarIcon("network", provider.icon(QFileIconProvider::Network));
    m_drives = DriveList::drives();
    for (const DriveList::Drive &drive : std::as_const(m_drives)) {
        if (!drive.isNetwork || CloudStoragePaths::drivePathIsCloudRoot(drive.rootPath, roots))
            continue;
        addDriveItem(m_networkDrivesItem, drive.rootPath, networkIcon, true);
    }
    if (m_networkDrivesItem->childCount() == 0)
        addPlaceholder(m_networkDrivesItem, tr("利用可能なネットワークドライブなし"));
    else
        m_networkDrivesItem->setExpanded(true);
}

void DriveSidebar::addDriveItem(QTreeWidgetItem *parent, const QString &path, const QIcon &icon, bool isNetwork)
{
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, displayNameForDrive(path, isNetwork));
    item->setIcon(0, icon);
    item->setData(0, SidebarPathRole, path);
    item->setData(0, SidebarDriveItemRole, true);
    item->setData(0, SidebarNetworkDriveRole, isNetwork);
    QString tooltip = QDir::toNativeSeparators(path);
    // A mount point that cannot be reached (a stale or dying device).
    if (!isNetwork && !NativeFileStatus::isDirectory(path))
        tooltip += QLatin1Char('\n') + tr("準備未完了");
    item->setToolTip(0, tooltip);
}

void DriveSidebar::addShortcutItem(QTreeWidgetItem *parent, const QString &label, const QString &path,
                                   const QIcon &icon)
{
    QString p = QDir::fromNativeSeparators(path);
    if (p.isEmpty() || !NativeFileStatus::exists(p))
        p = QDir::homePath();
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, label);
    item->setIcon(0, icon);
    item->setData(0, SidebarPathRole, p);
    item->setData(0, SidebarDriveItemRole, false);
    item->setData(0, SidebarNetworkDriveRole, false);
    item->setToolTip(0, QDir::toNativeSeparators(p));
}

QString DriveSidebar::displayNameForDrive(const QString &path, bool isNetwork) const
{
    return FilePanel::displayNameForDrivePath(path, isNetwork);
}

bool DriveSidebar::isSystemDrive(const QString &path) const
{
    return !path.isEmpty() && QDir::cleanPath(QDir::fromNativeSeparators(path)) == QLatin1String("/");
}

bool DriveSidebar::isNetworkDrive(const QString &path) const
{
    DriveList::Drive drive;
    return findDrive(path, &drive) && drive.isNetwork;
}

void DriveSidebar::onItemActivated(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column)
    if (!item)
        return;
    if (item->data(0, SidebarCloudItemRole).toBool()) {
        activateCloudItem(item);
        return;
    }
    if (item == m_pcItem) {
        emit driveSelected(QStringLiteral("::pelmora:pc"));
        return;
    }
    const QString id = item->data(0, SidebarLanDeviceIdRole).toString();
    if (!id.isEmpty()) {
        activateLanDevice(id);
        return;
    }
    const QString path = item->data(0, SidebarPathRole).toString();
    if (!path.isEmpty())
        emit driveSelected(path);
}

bool DriveSidebar::activateLanDevice(const QString &deviceId)
{
    if (deviceId.isEmpty())
        return false;
    const qint64 now = sidebarNowMs();
    if (deviceId == m_lastLanDeviceId && now - m_lastLanActivationMs < 400)
        return false;
    m_lastLanDeviceId = deviceId;
    m_lastLanActivationMs = now;
    emit lanDeviceSelected(deviceId);
    return true;
}
