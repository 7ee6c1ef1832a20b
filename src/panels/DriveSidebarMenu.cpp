// The drive sidebar's context menus, and eject and format through the volume
// layer.
#include "panels/DriveSidebar.h"

#include "app/PopupMenuRunner.h"
#include "app/MessageBoxHelper.h"
#include "cloud/CloudStoragePaths.h"
#include "cloud/CloudStorageDetector.h"
#include "panels/FilePanel.h"
#include "panels/SidebarItemRole.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativeFileUrl.h"
#include "platform/VolumeActions.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>

namespace {

// Entries run once the menu is closed, so no dialog opens inside it.
void addEntry(QMenu *menu, const QString &text, QObject *context, std::function<void()> action,
              bool enabled = true)
{
    QAction *entry = menu->addAction(text);
    entry->setEnabled(enabled);
    QObject::connect(entry, &QAction::triggered, context, std::move(action), Qt::QueuedConnection);
}

} // namespace

QString DriveSidebar::ejectProgressLabel(qint64 elapsedMs)
{
    if (elapsedMs < 1000)
        return tr("デバイスを取り外しています。しばらくお待ちください...\n経過時間: 0秒");
    return tr("デバイスを取り外しています。しばらくお待ちください...\n経過時間: %1秒 (残り時間の予測は困難です)")
        .arg(elapsedMs / 1000);
}

void DriveSidebar::onContextMenuRequested(const QPoint &pos)
{
    QTreeWidgetItem *item = m_tree->itemAt(pos);
    if (!item)
        return;
    std::unique_ptr<QMenu> menu(createContextMenu(item));
    if (menu)
        PopupMenuRunner::execThenTrigger(menu.get(), m_tree->viewport()->mapToGlobal(pos));
}

QMenu *DriveSidebar::createContextMenu(QTreeWidgetItem *item)
{
    if (!item)
        return nullptr;
    const QString path = item->data(0, SidebarPathRole).toString();
    if (item->data(0, SidebarCloudItemRole).toBool()
        || (!path.isEmpty()
            && CloudStoragePaths::drivePathIsCloudRoot(path, CloudStorageDetector::instance()->cached())))
        return createCloudMenu(item, path);
    if (!path.isEmpty())
        return createDriveMenu(item, path);
    return nullptr;
}

QMenu *DriveSidebar::createDriveMenu(QTreeWidgetItem *item, const QString &path)
{
    auto *menu = new QMenu(this);
    addEntry(menu, tr("開く"), this, [this, path] { emit driveSelected(path); });
    if (item->data(0, SidebarDriveItemRole).toBool()) {
        const bool network = item->data(0, SidebarNetworkDriveRole).toBool();
        // "/" and /boot are never ejected or formatted.
        const bool protectedRoot = DriveList::isProtectedRoot(path);
        menu->addSeparator();
        addEntry(menu, tr("取り外し"), this, [this, path] { requestDriveEject(path); }, !network && !protectedRoot);
        addEntry(menu, tr("フォーマット..."), this, [this, path] { requestDriveFormat(path); },
                 !network && !protectedRoot && !isSystemDrive(path));
    }
    return menu;
}

QMenu *DriveSidebar::createCloudMenu(QTreeWidgetItem *item, const QString &path)
{
    Q_UNUSED(path)
    auto *menu = new QMenu(this);
    const CloudItemCommands commands = CloudStoragePaths::commandsForCloudRoot();
    // The item may go away with a rebuild before the entry runs.
    QPersistentModelIndex index = m_tree->indexFromItem(item);
    auto itemOf = [this, index]() -> QTreeWidgetItem * {
        return index.isValid() ? m_tree->itemFromIndex(index) : nullptr;
    };
    if (commands.open)
        addEntry(menu, tr("開く"), this, [this, itemOf] { activateCloudItem(itemOf()); });
    if (commands.refresh) {
        addEntry(menu, tr("更新"), this, [this] {
            m_networkRefreshPending = false;
            refreshDrivesCore(true);
        });
    }
    if (commands.openInExplorer)
        addEntry(menu, tr("ファイルマネージャーで開く"), this, [this, itemOf] { openCloudRootInFileManager(itemOf()); });
    if (commands.checkStatus)
        addEntry(menu, tr("状態を確認"), this, [this, itemOf] { showCloudStatus(itemOf()); });
    return menu;
}

void DriveSidebar::openCloudRootInFileManager(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QString path = item->data(0, SidebarPathRole).toString();
    const bool available = item->data(0, SidebarCloudStatusRole).toInt() == int(CloudStorageStatus::Available);
    // Only a folder that is there now: a stale or forged path is explained
    // instead of being handed to the desktop.
    if (!path.isEmpty() && available && NativeFileStatus::isDirectory(path)) {
        QDesktopServices::openUrl(NativeFileUrl::fromPath(path));
        return;
    }
    if (!available) {
        activateCloudItem(item);
        return;
    }
    // Marked available when the tree was filled, but the folder is gone.
    CloudStorageRoot root;
    root.displayName = item->text(0);
    root.provider = CloudProviderType(item->data(0, SidebarCloudProviderRole).toInt());
    root.providerName = CloudStoragePaths::canonicalProviderName(root.provider);
    root.rootPath = path;
    root.status = CloudStorageStatus::Undetermined;
    const CloudRootActivation activation = CloudStoragePaths::activationFor(root);
    QMessageBox::information(this, activation.title, activation.message, QMessageBox::Ok);
}

void DriveSidebar::showCloudStatus(QTreeWidgetItem *item)
{
    if (!item)
        return;
    CloudStorageRoot root;
    root.displayName = item->text(0);
    root.provider = CloudProviderType(item->data(0, SidebarCloudProviderRole).toInt());
    root.providerName = CloudStoragePaths::canonicalProviderName(root.provider);
    root.rootPath = item->data(0, SidebarPathRole).toString();
    root.status = CloudStorageStatus(item->data(0, SidebarCloudStatusRole).toInt());
    QMessageBox box(QMessageBox::Information, item->text(0), CloudStoragePaths::itemTooltip(root), QMessageBox::Ok,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::unique_ptr<QProgressDialog> DriveSidebar::createEjectProgressDialog(QWidget *parent)
{
    auto dialog = std::make_unique<QProgressDialog>(parent);
    dialog->setWindowTitle(tr("デバイスの取り外し"));
    dialog->setLabelText(ejectProgressLabel(0));
    dialog->setRange(0, 0);
    dialog->setCancelButton(nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    return dialog;
}

bool DriveSidebar::requestDriveEject(const QString &path)
{
    const QList<CloudStorageRoot> roots = cloudRootsForAction();
    if (CloudStoragePaths::drivePathIsCloudRoot(path, roots)) {
        QMessageBox::information(this, tr("取り外し"), tr("クラウドストレージは取り外せません。"), QMessageBox::Ok);
        return false;
    }
    const QString native = QDir::toNativeSeparators(path);
    if (native.isEmpty())
        return false;
    // Only a drive of the mount table, never "/" or /boot, and never a path
    // the user typed: the device goes to the volume layer as a record.
    DriveList::Drive drive;
    if (!findDrive(path, &drive) || !VolumeActions::isActionable(drive)) {
        QMessageBox::warning(this, tr("取り外しエラー"), tr("デバイスを取り外せませんでした。"), QMessageBox::Ok);
        return false;
    }

    std::unique_ptr<QProgressDialog> owned = createEjectProgressDialog(this);
    QProgressDialog &dialog = *owned;
    QElapsedTimer elapsed;
    elapsed.start();
    // The label counts whole seconds: the next turn is set for just past the
    // next whole second of the elapsed time, so the count never skips one
    // (a repeating 1000 ms timer may come early once and late the next time).
    auto *timer = new QTimer(&dialog);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, &dialog, [&dialog, &elapsed, timer] {
        const qint64 ms = elapsed.elapsed();
        dialog.setLabelText(ejectProgressLabel(ms));
        timer->start(int(1000 - ms % 1000));
    });
    timer->start(1000);

    bool ejected = false;
    auto *watcher = new QFutureWatcher<bool>(&dialog);
    connect(watcher, &QFutureWatcher<bool>::finished, &dialog, [&dialog, &ejected, watcher] {
        ejected = watcher->result();
        dialog.accept();
    });
    const QString root = drive.rootPath;
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [root] { return FilePanel::ejectVolume(root); }));
    dialog.exec();
    timer->stop();

    if (ejected) {
        QMessageBox::information(this, tr("取り外し"), tr("デバイス %1 は安全に取り外すことができます。").arg(native),
                                 QMessageBox::Ok);
    } else {
        QMessageBox::warning(this, tr("取り外しエラー"), tr("デバイスを取り外せませんでした。"), QMessageBox::Ok);
    }
    return true;
}

bool DriveSidebar::requestDriveFormat(const QString &path)
{
    const QList<CloudStorageRoot> roots = cloudRootsForAction();
    if (CloudStoragePaths::drivePathIsCloudRoot(path, roots)) {
        QMessageBox::warning(this, tr("フォーマット不可"), tr("クラウドストレージはフォーマットできません。"),
                             QMessageBox::Ok);
        return false;
    }
    if (isSystemDrive(path) || DriveList::isProtectedRoot(path)) {
        QMessageBox::warning(this, tr("フォーマット不可"), tr("システムドライブはフォーマットできません。"),
                             QMessageBox::Ok);
        return false;
    }
    const QString native = QDir::toNativeSeparators(path);
    DriveList::Drive drive;
    if (native.isEmpty() || !findDrive(path, &drive) || !VolumeActions::isActionable(drive)) {
        QMessageBox::warning(this, tr("フォーマットエラー"), tr("フォーマット可能なドライブを特定できませんでした。"),
                             QMessageBox::Ok);
        return false;
    }
    const QMessageBox::StandardButton answer =
        MessageBoxHelper::question(this, tr("フォーマット"), tr("%1 のフォーマット画面を開きます。続行しますか？").arg(native),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    VolumeActions *actions = VolumeActions::instance();
    if (!actions->canFormat() || !actions->startFormat(drive, this, [] {})) {
        QMessageBox::warning(this, tr("フォーマットエラー"), tr("フォーマット画面を開けませんでした。"), QMessageBox::Ok);
        return false;
    }
    return true;
}
