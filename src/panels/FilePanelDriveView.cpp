// The PC drive view of a file panel: the tiles, their layout, activation and
// the drive commands (open, open in the file manager, status, format, eject).
#include "panels/FilePanel.h"

#include "app/IconSizeSettings.h"
#include "app/ThemeManager.h"
#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "cloud/CloudStoragePreferences.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/PanelDriveListWidget.h"
#include "platform/DriveList.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativeFileUrl.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "platform/VolumeActions.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QFutureWatcher>
#include <QHash>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStorageInfo>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <utility>

namespace {

void addHeading(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::NoItemFlags);
    item->setData(DriveHeaderRole, true);
}

// The tile as a cloud root, as far as the tile records it.
CloudStorageRoot cloudRootOfTile(const QListWidgetItem *tile, bool providerNameFallsBackToText)
{
    CloudStorageRoot root;
    root.displayName = tile->text();
    root.provider = CloudProviderType(tile->data(DriveCloudProviderRole).toInt());
    root.providerName = CloudStoragePaths::canonicalProviderName(root.provider);
    if (root.providerName.isEmpty() && providerNameFallsBackToText)
        root.providerName = tile->text();
    root.rootPath = tile->data(DrivePathRole).toString();
    root.status = CloudStorageStatus(tile->data(DriveCloudStatusRole).toInt());
    root.id.clear();
    root.detectionMethod = CloudDetectionMethod::None;
    root.exists = false;
    root.accessible = false;
    return root;
}

// A cloud tile, or a drive that the detector's cached roots now count as a
// cloud root.
bool tileIsCloudRoot(const QListWidgetItem *tile)
{
    if (tile->data(DriveIsCloudRole).toBool())
        return true;
    return CloudStoragePaths::drivePathIsCloudRoot(tile->data(DrivePathRole).toString(),
                                                   CloudStorageDetector::instance()->cached());
}

} // namespace

QString FilePanel::displayNameForDrivePath(const QString &path, bool isNetwork)
{
    const QString root = PathText::withoutTrailingSlashes(path);
    // A share that does not answer has no label to show.
    const QString label = ShareCallGuard::call<QString>(root, [root] {
                              const QStorageInfo storage(root);
                              return storage.isValid() ? storage.name() : QString();
                          }).value_or(QString());
    if (isNetwork)
        return label.isEmpty() ? root : label;
    return QObject::tr("%1 (%2)").arg(label.isEmpty() ? QObject::tr("ローカル ディスク") : label, root);
}

void FilePanel::rebuildDriveList()
{
    if (!m_driveList)
        return;
    m_driveList->clear();

    ThemeManager *theme = ThemeManager::instance();
    const QFileIconProvider provider;
    QIcon driveIcon = theme->themedPanelIcon(QStringLiteral("devices"), QStringLiteral("drive"),
                                             provider.icon(QFileIconProvider::Drive));
    if (driveIcon.isNull())
        driveIcon = provider.icon(QFileIconProvider::Drive);
    QIcon networkIcon = theme->themedPanelIcon(QStringLiteral("devices"), QStringLiteral("network"),
                                               provider.icon(QFileIconProvider::Network));
    if (networkIcon.isNull())
        networkIcon = provider.icon(QFileIconProvider::Network);
    const QIcon cloudIcon = theme->themedFirstExisting(
        {QStringLiteral("main-window/left-sidebar/cloud"), QStringLiteral("file-items/devices/cloud")},
        style()->standardIcon(QStyle::SP_DriveNetIcon));

    const QList<CloudStorageRoot> roots = CloudStorageDetector::instance()->detect();
    CloudStoragePreferences::rememberDetected(roots);
    const QList<CloudStorageRoot> shown = CloudStoragePreferences::sidebarRoots(roots);

    if (CloudStoragePreferences::sidebarVisible()) {
        addHeading(m_driveList, CloudStoragePaths::categoryLabel());
        if (shown.isEmpty())
            addHeading(m_driveList, tr("登録されたクラウドストレージはありません"));
        const QBrush greyText = m_driveList->palette().brush(QPalette::Disabled, QPalette::Text);
        for (const CloudStorageRoot &root : shown) {
            auto *tile = new QListWidgetItem(cloudIcon, root.displayName, m_driveList);
            tile->setData(DrivePathRole, root.rootPath);
            tile->setData(DriveTotalBytesRole, qint64(0));
            tile->setData(DriveFreeBytesRole, qint64(0));
            tile->setData(DriveHeaderRole, false);
            tile->setData(DriveIsCloudRole, true);
            tile->setData(DriveCloudStatusRole, int(root.status));
            tile->setData(DriveCloudProviderRole, int(root.provider));
            tile->setToolTip(CloudStoragePaths::itemTooltip(root));
            if (root.status != CloudStorageStatus::Available)
                tile->setForeground(greyText);
        }
    }

    // One reading of the mount table serves both groups, so a mount that
    // comes or goes meanwhile cannot show up twice or in neither.
    const QList<DriveList::Drive> drives = DriveList::drives();
    // Every volume's sizes are asked side by side within one short wait: a
    // share that does not answer shows no sizes rather than stopping the
    // window, and several such shares cost no more than one.
    QStringList drivePaths;
    for (const DriveList::Drive &drive : drives)
        drivePaths.append(drive.rootPath);
    using Sizes = std::pair<qint64, qint64>;
    const QList<std::optional<Sizes>> sizes = ShareCallGuard::callEach<Sizes>(drivePaths, [](const QString &path) {
        const QStorageInfo storage(path);
        if (!storage.isValid() || !storage.isReady())
            return Sizes(0, 0);
        return Sizes(storage.bytesTotal(), storage.bytesAvailable());
    });
    QHash<QString, Sizes> sizesByPath;
    for (qsizetype i = 0; i < drivePaths.size(); ++i)
        sizesByPath.insert(drivePaths.at(i), sizes.at(i).value_or(Sizes(0, 0)));
    auto addDrive = [&](const DriveList::Drive &drive) {
        const QString path = drive.rootPath;
        const auto [total, available] = sizesByPath.value(path, Sizes(0, 0));
        auto *tile = new QListWidgetItem(drive.isNetwork ? networkIcon : driveIcon,
                                         displayNameForDrivePath(path, drive.isNetwork), m_driveList);
        tile->setData(DrivePathRole, path);
        tile->setData(DriveTotalBytesRole, total);
        tile->setData(DriveFreeBytesRole, available);
        tile->setData(DriveHeaderRole, false);
        tile->setToolTip(QDir::toNativeSeparators(path));
    };

    addHeading(m_driveList, tr("ローカル ドライブ"));
    bool anyLocal = false;
    bool anyNetwork = false;
    for (const DriveList::Drive &drive : drives) {
        if (CloudStoragePaths::drivePathIsCloudRoot(drive.rootPath, roots))
            continue;
        if (drive.isNetwork) {
            anyNetwork = true;
            continue;
        }
        addDrive(drive);
        anyLocal = true;
    }
    if (!anyLocal)
        addHeading(m_driveList, tr("（ローカル ドライブなし）"));

    addHeading(m_driveList, tr("ネットワーク ドライブ"));
    for (const DriveList::Drive &drive : drives) {
        if (drive.isNetwork && !CloudStoragePaths::drivePathIsCloudRoot(drive.rootPath, roots))
            addDrive(drive);
    }
    if (!anyNetwork)
        addHeading(m_driveList, tr("（ネットワーク ドライブなし）"));
    // New rows start shown; in the icon grid headings and placeholders stay hidden.
    applyDriveRowVisibility();
}

void FilePanel::applyDriveRowVisibility()
{
    const bool grid = m_viewMode == Icons;
    for (int row = 0; row < m_driveList->count(); ++row) {
        QListWidgetItem *item = m_driveList->item(row);
        item->setHidden(grid && item->data(DriveHeaderRole).toBool());
    }
}

void FilePanel::updateDriveViewLayout()
{
    if (!m_driveList)
        return;
    const IconSizeConfig &sizes = IconSizeSettings::instance()->current();
    if (m_viewMode == Icons) {
        const int n = sizes.fileGridIcon;
        m_driveList->setViewMode(QListView::IconMode);
        m_driveList->setIconSize(QSize(n, n));
        m_driveList->setGridSize(IconSizeSettings::fileGridCell(n));
        m_driveList->setSpacing(10);
        m_driveList->setMovement(QListView::Static);
        m_driveList->setResizeMode(QListView::Adjust);
        applyDriveRowVisibility();
        return;
    }
    const int n = sizes.fileListIcon;
    m_driveList->setViewMode(QListView::ListMode);
    m_driveList->setIconSize(QSize(n, n));
    m_driveList->setGridSize(QSize(-1, -1));
    m_driveList->setSpacing(2);
    applyDriveRowVisibility();
}

bool FilePanel::acceptDriveActivation(QListWidgetItem *item, QString *path) const
{
    if (!item || item->data(DriveHeaderRole).toBool())
        return false;
    const QString drivePath = item->data(DrivePathRole).toString();
    if (!item->data(DriveIsCloudRole).toBool()) {
        if (drivePath.isEmpty() || !path)
            return false;
        *path = drivePath;
        return true;
    }
    const CloudRootActivation activation = CloudStoragePaths::activationFor(cloudRootOfTile(item, true));
    if (!activation.allowed) {
        QMessageBox::information(const_cast<FilePanel *>(this), activation.title, activation.message,
                                 QMessageBox::Ok);
        return false;
    }
    if (!path)
        return false;
    *path = activation.path;
    return true;
}

void FilePanel::openDriveTile(QListWidgetItem *tile)
{
    onDriveItemDoubleClicked(tile);
}

void FilePanel::openDriveTileInFileManager(QListWidgetItem *tile)
{
    if (!tile)
        return;
    const QString path = tile->data(DrivePathRole).toString();
    const int status = tile->data(DriveCloudStatusRole).toInt();
    // Only an existing folder is handed to the desktop; anything else (a
    // vanished root, a file) gets the refusal the tile would give.
    if (path.isEmpty() || status != 0 || !NativeFileStatus::isDirectory(path)) {
        QListWidgetItem probe(*tile);
        if (status == 0)
            probe.setData(DriveCloudStatusRole, int(CloudStorageStatus::Missing));
        QString scratch;
        acceptDriveActivation(&probe, &scratch);
        return;
    }
    QDesktopServices::openUrl(NativeFileUrl::fromPath(path));
}

void FilePanel::showDriveTileStatus(QListWidgetItem *tile)
{
    if (!tile)
        return;
    const CloudStorageRoot root = cloudRootOfTile(tile, false);
    QMessageBox::information(this, tile->text(), CloudStoragePaths::itemTooltip(root), QMessageBox::Ok);
}

bool FilePanel::driveTileActionable(const QListWidgetItem *tile, DriveList::Drive *drive)
{
    if (!tile || tile->data(DriveHeaderRole).toBool() || tile->data(DriveIsCloudRole).toBool())
        return false;
    DriveList::Drive found;
    if (!DriveList::findDrive(tile->data(DrivePathRole).toString(), &found) || !VolumeActions::isActionable(found))
        return false;
    if (drive)
        *drive = found;
    return true;
}

bool FilePanel::driveTileEjectable(const QListWidgetItem *tile)
{
    DriveList::Drive drive;
    return driveTileActionable(tile, &drive) && VolumeActions::instance()->isEjectable(drive);
}

bool FilePanel::driveTileFormattable(const QListWidgetItem *tile)
{
    return driveTileActionable(tile, nullptr) && VolumeActions::instance()->canFormat();
}

void FilePanel::formatDriveTile(QListWidgetItem *tile)
{
    if (!tile)
        return;
    if (tileIsCloudRoot(tile)) {
        QMessageBox::warning(this, tr("フォーマット不可"), tr("クラウドストレージはフォーマットできません。"),
                             QMessageBox::Ok);
        return;
    }
    // Only a drive of the live mount table, never "/" or /boot.
    DriveList::Drive drive;
    if (!driveTileActionable(tile, &drive))
        return;
    QPointer<FilePanel> self(this);
    VolumeActions::instance()->startFormat(drive, this, [self] {
        if (self)
            self->rebuildDriveList();
    });
}

QString FilePanel::ejectProgressLabel(qint64 elapsedMs)
{
    if (elapsedMs <= 0)
        return tr("デバイスを取り外しています。しばらくお待ちください...\n経過時間: 0秒");
    return tr("デバイスを取り外しています。しばらくお待ちください...\n経過時間: %1秒 (残り時間の予測は困難です)")
        .arg(elapsedMs / 1000);
}

bool FilePanel::ejectVolume(const QString &path)
{
    DriveList::Drive drive;
    if (path.isEmpty() || !DriveList::findDrive(path, &drive) || !VolumeActions::isActionable(drive))
        return false;
    QString error;
    return VolumeActions::instance()->eject(drive, &error);
}

void FilePanel::ejectDriveTile(QListWidgetItem *tile)
{
    if (!tile)
        return;
    const QString path = tile->data(DrivePathRole).toString();
    if (tileIsCloudRoot(tile)) {
        QMessageBox::information(this, tr("取り出し"), tr("クラウドストレージは取り出せません。"), QMessageBox::Ok);
        return;
    }
    auto *dialog = new QProgressDialog(this);
    dialog->setWindowTitle(tr("デバイスの取り出し"));
    dialog->setLabelText(ejectProgressLabel(0));
    dialog->setRange(0, 0);
    dialog->setCancelButton(nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);

    QElapsedTimer clock;
    clock.start();
    auto *ticker = new QTimer(dialog);
    ticker->setInterval(1000);
    connect(ticker, &QTimer::timeout, dialog, [dialog, clock] { dialog->setLabelText(ejectProgressLabel(clock.elapsed())); });
    ticker->start();

    bool ok = false;
    bool done = false;
    auto *watcher = new QFutureWatcher<bool>(dialog);
    connect(watcher, &QFutureWatcher<bool>::finished, dialog, [dialog, watcher, &ok, &done] {
        ok = watcher->result();
        done = true;
        dialog->accept();
    });
    watcher->setFuture(QtConcurrent::run([path] { return FilePanel::ejectVolume(path); }));
    // Escape closes the dialog but not the task: the outcome is still awaited.
    while (!done)
        dialog->exec();
    delete dialog;

    const QString shown = QDir::toNativeSeparators(path);
    if (ok) {
        QMessageBox::information(this, tr("取り出し"), tr("デバイス %1 を安全に取り外すことができます。").arg(shown),
                                 QMessageBox::Ok);
        rebuildDriveList();
    } else {
        QMessageBox::warning(this, tr("取り出し"),
                             tr("デバイス %1 を取り出せませんでした。使用中である可能性があります。").arg(shown),
                             QMessageBox::Ok);
    }
}
