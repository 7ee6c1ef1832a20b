#include "tools/BatchRenameFileBrowser.h"

#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "cloud/CloudStoragePreferences.h"
#include "platform/DriveList.h"
#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "platform/NetworkFileSystemCache.h"
#include "tools/NameOnlyFileSystemModel.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferCommon.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QTreeWidgetItem *browserHeaderItem(const QString &label)
{
    auto *item = new QTreeWidgetItem(QStringList{label});
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

QTreeWidgetItem *browserPlaceholderItem(const QString &label)
{
    auto *item = new QTreeWidgetItem(QStringList{label});
    item->setFlags(Qt::NoItemFlags);
    return item;
}

QTreeWidgetItem *browserPathItem(const QString &label, const QString &path)
{
    auto *item = new QTreeWidgetItem(QStringList{label});
    item->setData(0, BatchRenameFileBrowser::PathRole, path);
    item->setToolTip(0, NativePath::displayText(QDir::toNativeSeparators(path)));
    return item;
}

bool browserIsLanItemText(const QString &text)
{
    return !text.startsWith(QLatin1Char('/')) && FileEndpointId::isLanEncoded(text);
}

} // namespace

BatchRenameFileBrowser::BatchRenameFileBrowser(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BatchRenameFileBrowser"));
    setMinimumWidth(200);

    m_model = new NameOnlyFileSystemModel(this);
    connect(m_model, &NameOnlyFileSystemModel::folderListed, this, [this] {
        if (!m_pendingFolder.isEmpty())
            showFolder(QString(m_pendingFolder)); // a copy: showing clears it
    });
    m_stack = new QStackedWidget(this);

    m_deviceTree = new QTreeWidget(m_stack);
    m_deviceTree->setObjectName(QStringLiteral("BrDeviceTree"));
    m_deviceTree->setColumnCount(1);
    m_deviceTree->setHeaderHidden(true);
    m_deviceTree->setRootIsDecorated(true);
    m_deviceTree->setIndentation(14);
    m_deviceTree->setIconSize(QSize(0, 0));
    m_deviceTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_deviceTree->setContextMenuPolicy(Qt::CustomContextMenu);

    m_folderView = new QTreeView(m_stack);
    m_folderView->setObjectName(QStringLiteral("BrBrowserTree"));
    m_folderView->setModel(m_model);
    m_folderView->setHeaderHidden(true);
    m_folderView->setUniformRowHeights(true);
    m_folderView->setAnimated(true);
    m_folderView->setIndentation(14);
    m_folderView->setIconSize(QSize(0, 0));
    m_folderView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_folderView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_folderView->setDragEnabled(true);
    m_folderView->setDragDropMode(QAbstractItemView::DragOnly);

    m_stack->addWidget(m_deviceTree);
    m_stack->addWidget(m_folderView);

    m_devicesButton = new QPushButton(tr("デバイス一覧"), this);
    m_devicesButton->setObjectName(QStringLiteral("BrDevicesButton"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_devicesButton);
    layout->addWidget(m_stack, 1);

    connect(m_devicesButton, &QPushButton::clicked, this, &BatchRenameFileBrowser::onDevicesButtonClicked);
    connect(m_deviceTree, &QTreeWidget::itemActivated, this, &BatchRenameFileBrowser::onDeviceItemActivated);
    connect(m_deviceTree, &QTreeWidget::itemDoubleClicked, this, &BatchRenameFileBrowser::onDeviceItemActivated);
    connect(m_deviceTree, &QWidget::customContextMenuRequested, this, &BatchRenameFileBrowser::onDeviceContextMenu);
    connect(m_folderView, &QWidget::customContextMenuRequested, this, &BatchRenameFileBrowser::onFolderContextMenu);

    buildDeviceTree();
    m_stack->setCurrentWidget(m_deviceTree);
}

bool BatchRenameFileBrowser::folderViewShown() const
{
    return m_stack->currentWidget() == m_folderView;
}

void BatchRenameFileBrowser::buildDeviceTree()
{
    m_deviceTree->clear();

    const QStandardPaths::StandardLocation shortcuts[] = {QStandardPaths::HomeLocation,
                                                          QStandardPaths::DownloadLocation,
                                                          QStandardPaths::DocumentsLocation};
    for (const auto location : shortcuts) {
        const QString path = QDir::fromNativeSeparators(QStandardPaths::writableLocation(location));
        const QString name = QFileInfo(path).fileName();
        if (path.isEmpty() || name.isEmpty())
            continue;
        m_deviceTree->addTopLevelItem(browserPathItem(name, path));
    }

    QTreeWidgetItem *local = browserHeaderItem(tr("ローカルドライブ"));
    QTreeWidgetItem *network = browserHeaderItem(tr("ネットワークドライブ"));
    m_deviceTree->addTopLevelItem(local);
    m_deviceTree->addTopLevelItem(network);

    CloudStorageDetector *detector = CloudStorageDetector::instance();
    const QList<CloudStorageRoot> detected = detector->detect();
    CloudStoragePreferences::rememberDetected(detected);
    const QList<CloudStorageRoot> shown = CloudStoragePreferences::sidebarRoots(detected);

    // The drives are the mounts a user thinks of as volumes; whether one is
    // on the network comes from its file-system type.
    const QList<DriveList::Drive> drives = DriveList::drives();
    for (const DriveList::Drive &drive : drives) {
        const QString root = QDir::fromNativeSeparators(drive.rootPath);
        if (CloudStoragePaths::drivePathIsCloudRoot(root, detected))
            continue;
        const bool remote = drive.isNetwork || NetworkFileSystemCache::isNetworkFileSystemType(drive.fsType);
        (remote ? network : local)->addChild(browserPathItem(displayNameForDrive(root), root));
    }

    if (CloudStoragePreferences::sidebarVisible()) {
        QTreeWidgetItem *cloud = browserHeaderItem(CloudStoragePaths::categoryLabel());
        cloud->setToolTip(0, CloudStoragePaths::categoryTooltip());
        m_deviceTree->addTopLevelItem(cloud);
        for (const CloudStorageRoot &root : shown) {
            QTreeWidgetItem *item = browserPathItem(root.displayName, QDir::fromNativeSeparators(root.rootPath));
            item->setData(0, CloudRole, true);
            item->setData(0, CloudStatusRole, int(root.status));
            item->setData(0, CloudProviderRole, int(root.provider));
            item->setToolTip(0, CloudStoragePaths::itemTooltip(root));
            cloud->addChild(item);
        }
        if (cloud->childCount() > 0)
            cloud->setExpanded(true);
        else
            cloud->addChild(browserPlaceholderItem(tr("登録されたクラウドストレージはありません")));
    }

    if (network->childCount() == 0)
        network->addChild(browserPlaceholderItem(tr("（なし）")));
    local->setExpanded(true);
    network->setExpanded(true);
}

void BatchRenameFileBrowser::navigateToFolder(const QString &path)
{
    const QString folder = QDir::fromNativeSeparators(path);
    if (folder.isEmpty())
        return;
    // Read afresh: files renamed or added since the last visit show as they are.
    m_model->refresh();
    showFolder(folder);
}

void BatchRenameFileBrowser::showFolder(const QString &folder)
{
    m_pendingFolder.clear();
    const QModelIndex index = m_model->index(folder);
    if (!index.isValid()) {
        // A folder on a share on the way is read off the window: shown once
        // it answers.
        if (m_model->listingUnderway())
            m_pendingFolder = folder;
        return;
    }
    m_folderView->setRootIndex(index);
    m_stack->setCurrentWidget(m_folderView);
}

void BatchRenameFileBrowser::onDevicesButtonClicked()
{
    buildDeviceTree();
    m_stack->setCurrentWidget(m_deviceTree);
}

void BatchRenameFileBrowser::showDeviceList()
{
    onDevicesButtonClicked();
}

void BatchRenameFileBrowser::refreshDeviceList()
{
    buildDeviceTree();
}

void BatchRenameFileBrowser::onDeviceItemActivated(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    const QString path = item->data(0, PathRole).toString();
    if (!item->data(0, CloudRole).toBool()) {
        if (!path.isEmpty())
            navigateToFolder(path);
        return;
    }
    CloudStorageRoot root;
    root.displayName = item->text(0);
    root.provider = CloudProviderType(item->data(0, CloudProviderRole).toInt());
    root.providerName = CloudStoragePaths::canonicalProviderName(root.provider);
    if (root.providerName.isEmpty())
        root.providerName = item->text(0);
    root.rootPath = path;
    root.status = CloudStorageStatus(item->data(0, CloudStatusRole).toInt());
    const CloudRootActivation activation = CloudStoragePaths::activationFor(root);
    if (activation.allowed) {
        navigateToFolder(activation.path);
        return;
    }
    QMessageBox::information(this, activation.title, activation.message, QMessageBox::Ok);
}

void BatchRenameFileBrowser::onDeviceContextMenu(const QPoint &pos)
{
    QTreeWidgetItem *item = m_deviceTree->itemAt(pos);
    if (!item)
        return;
    m_deviceTree->setCurrentItem(item);
    const QString path = item->data(0, PathRole).toString();
    if (path.isEmpty())
        return;
    QMenu menu(this);
    QAction *open = menu.addAction(tr("フォルダを開く"));
    menu.addSeparator();
    QAction *replace = menu.addAction(tr("新規読み込み"));
    QAction *add = menu.addAction(tr("追加読み込み"));
    QAction *chosen = menu.exec(m_deviceTree->viewport()->mapToGlobal(pos));
    if (chosen == open)
        navigateToFolder(path);
    else if (chosen == replace)
        emit loadRequested({path}, true);
    else if (chosen == add)
        emit loadRequested({path}, false);
}

void BatchRenameFileBrowser::onFolderContextMenu(const QPoint &pos)
{
    const QModelIndex index = m_folderView->indexAt(pos);
    if (!index.isValid())
        return;
    if (!m_folderView->selectionModel()->isSelected(index))
        m_folderView->setCurrentIndex(index);
    const QStringList paths = pathsFromFolderSelection();
    if (paths.isEmpty())
        return;
    QMenu menu(this);
    QAction *devices = menu.addAction(tr("デバイス一覧"));
    menu.addSeparator();
    QAction *replace = menu.addAction(tr("新規読み込み"));
    QAction *add = menu.addAction(tr("追加読み込み"));
    QAction *chosen = menu.exec(m_folderView->viewport()->mapToGlobal(pos));
    if (chosen == devices)
        onDevicesButtonClicked();
    else if (chosen == replace)
        emit loadRequested(paths, true);
    else if (chosen == add)
        emit loadRequested(paths, false);
}

QStringList BatchRenameFileBrowser::pathsFromFolderSelection() const
{
    QStringList paths;
    if (QItemSelectionModel *selection = m_folderView->selectionModel()) {
        const QModelIndexList rows = selection->selectedRows(0);
        for (const QModelIndex &row : rows) {
            const QString path = m_model->filePath(row);
            if (!path.isEmpty())
                paths.append(path);
        }
    }
    if (paths.isEmpty()) {
        const QModelIndex current = m_folderView->currentIndex();
        const QString path = current.isValid() ? m_model->filePath(current) : QString();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QString BatchRenameFileBrowser::displayNameForDrive(const QString &rootPath)
{
    const QString root = QDir::fromNativeSeparators(rootPath);
    // Network file systems and other shares carry no volume label, and
    // asking a server that has gone away would hold the window up: they show
    // their mount point.
    DriveList::Drive drive;
    if ((DriveList::findDrive(DriveList::drives(), root, &drive)
         && (drive.isNetwork || NetworkFileSystemCache::isNetworkFileSystemType(drive.fsType)))
        || !ShareCallGuard::shareOf(root).isEmpty())
        return NativePath::displayText(root);
    // A volume with a label shows it; otherwise the mount point says where
    // the drive is (QStorageInfo of a missing path would describe another).
    struct stat st {};
    if (::stat(NativePath::encode(root).constData(), &st) == 0) {
        const QStorageInfo storage(root);
        if (storage.isValid() && QDir::cleanPath(storage.rootPath()) == QDir::cleanPath(root)) {
            const QString label = storage.name().trimmed();
            if (!label.isEmpty())
                return label;
        }
    }
    return NativePath::displayText(root);
}

bool BatchRenameFileBrowser::isNetworkDrive(const QString &path)
{
    const QString folder = QDir::fromNativeSeparators(path);
    DriveList::Drive drive;
    if (DriveList::findDrive(DriveList::drives(), folder, &drive))
        return drive.isNetwork || NetworkFileSystemCache::isNetworkFileSystemType(drive.fsType);
    return NetworkFileSystemCache::isNetworkFolder(folder);
}

QStringList BatchRenameFileBrowser::expandImportPaths(const QStringList &paths)
{
    QStringList files;
    for (const QString &input : paths) {
        if (input.isEmpty())
            continue;
        // Items of a paired PC's share travel as their endpoint texts; the
        // model sorts out what it can load.
        if (browserIsLanItemText(input)) {
            files.append(input);
            continue;
        }
        const QString path = TransferCommon::absoluteClean(QDir::fromNativeSeparators(input));
        struct stat st {};
        if (::stat(NativePath::encode(path).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            files.append(path);
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        // Listed by bytes: Qt's listing drops names that are not valid UTF-8,
        // which are exactly the old recorders' names a user wants to fix.
        // Files are regular files and links to them, as a file listing
        // means it: no folders, pipes, devices or dangling links.
        const int folderFd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            continue;
        QList<TransferCommon::ListedEntry> listed;
        const bool ok = TransferCommon::listFolder(folderFd, false, &listed);
        QStringList names;
        for (const TransferCommon::ListedEntry &entry : std::as_const(listed)) {
            bool file = entry.kind == TransferCommon::EntryKind::File;
            if (entry.kind == TransferCommon::EntryKind::Link) {
                struct stat target {};
                file = ::fstatat(folderFd, NativePath::encode(entry.name).constData(), &target, 0) == 0
                       && S_ISREG(target.st_mode);
            }
            if (file)
                names.append(entry.name);
        }
        ::close(folderFd);
        if (!ok)
            continue;
        // By name, exactly (neither case-folded nor by locale).
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
        const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
        for (const QString &name : std::as_const(names))
            files.append(prefix + name);
    }
    return files;
}
