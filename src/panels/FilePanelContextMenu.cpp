// The context menu of a file panel's views: the cloud and drive menus of the
// PC view and the file menu of the folder views (also in LAN remote mode),
// with its archive submenu and the remote-mode adjustments.
#include "panels/FilePanel.h"
#include "panels/LocalFolderModel.h"

#include "app/PopupMenuRunner.h"
#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchivePathUtils.h"
#include "cloud/CloudStoragePaths.h"
#include "cloud/WindowsShortcutResolver.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/PanelDriveListWidget.h"
#include "transfer/engine/FileClipboard.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>


namespace {

FilePanel::ContextMenuHook &contextMenuHook()
{
    static FilePanel::ContextMenuHook hook;
    return hook;
}

QString localSearchText(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    return base.isEmpty() ? info.fileName() : base;
}

QString remoteSearchText(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

void disableWithTip(QAction *action, const QString &tip)
{
    if (!action)
        return;
    action->setEnabled(false);
    action->setToolTip(tip);
}

} // namespace

void FilePanel::setContextMenuHookForTesting(ContextMenuHook hook)
{
    contextMenuHook() = std::move(hook);
}

void FilePanel::onContextMenuRequested(const QPoint &pos)
{
    auto *view = qobject_cast<QAbstractItemView *>(sender());
    if (!view)
        return;
    emit panelActivated(this);
    QMenu menu(view);
    menu.setToolTipsVisible(true);
    if (view == m_driveList) {
        QListWidgetItem *item = m_driveList->itemAt(pos);
        if (item && item->data(DriveHeaderRole).toBool())
            item = nullptr;
        if (!item) {
            m_driveList->clearSelection();
        } else if (!item->isSelected()) {
            m_driveList->clearSelection();
            item->setSelected(true);
            m_driveList->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        }
        const QList<QListWidgetItem *> tiles = m_driveList->selectedItems();
        if (tiles.size() == 1 && tiles.first()->data(DriveIsCloudRole).toBool())
            buildCloudMenu(&menu, tiles);
        else
            buildDriveMenu(&menu, tiles);
    } else {
        const QModelIndex index = view->indexAt(pos);
        QItemSelectionModel *selection = view->selectionModel();
        if (index.isValid()) {
            if (selection && !selection->isSelected(index))
                selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else if (selection) {
            selection->clearSelection();
        }
        buildFileMenu(&menu);
    }
    if (contextMenuHook())
        contextMenuHook()(&menu);
    else
        PopupMenuRunner::execThenTrigger(&menu, view->viewport()->mapToGlobal(pos));
}

void FilePanel::buildCloudMenu(QMenu *menu, const QList<QListWidgetItem *> &tiles)
{
    const CloudItemCommands commands = CloudStoragePaths::commandsForCloudRoot();
    QListWidgetItem *tile = tiles.value(0);
    if (commands.open)
        connect(menu->addAction(tr("開く")), &QAction::triggered, this, [this, tile] { openDriveTile(tile); });
    if (commands.refresh)
        connect(menu->addAction(tr("更新")), &QAction::triggered, this, [this] { rebuildDriveList(); });
    if (commands.openInExplorer)
        connect(menu->addAction(tr("ファイルマネージャーで開く")), &QAction::triggered, this,
                [this, tile] { openDriveTileInFileManager(tile); });
    if (commands.checkStatus)
        connect(menu->addAction(tr("状態を確認")), &QAction::triggered, this,
                [this, tile] { showDriveTileStatus(tile); });
}

void FilePanel::buildDriveMenu(QMenu *menu, const QList<QListWidgetItem *> &tiles)
{
    const bool single = tiles.size() == 1;
    QListWidgetItem *tile = tiles.value(0);

    QAction *open = menu->addAction(tr("開く"));
    open->setEnabled(single);
    connect(open, &QAction::triggered, this, [this, tile] { openDriveTile(tile); });
    QAction *newPanel = menu->addAction(tr("新しいパネルで開く"));
    newPanel->setEnabled(single);
    connect(newPanel, &QAction::triggered, this, &FilePanel::openSelectedInNewPanel);
    menu->addSeparator();
    QAction *copyPath = menu->addAction(tr("パスのコピー"));
    copyPath->setEnabled(single);
    connect(copyPath, &QAction::triggered, this, &FilePanel::copySelectedPath);
    menu->addSeparator();
    // Only drives of the mount table other than "/" and /boot; format needs
    // the desktop's utility.
    QAction *format = menu->addAction(tr("フォーマット..."));
    format->setEnabled(single && driveTileFormattable(tile));
    connect(format, &QAction::triggered, this, [this, tile] { formatDriveTile(tile); });
    QAction *eject = menu->addAction(tr("取り出し"));
    eject->setEnabled(single && driveTileEjectable(tile));
    connect(eject, &QAction::triggered, this, [this, tile] { ejectDriveTile(tile); });
    menu->addSeparator();
    QAction *properties = menu->addAction(tr("プロパティ"));
    properties->setEnabled(single);
    connect(properties, &QAction::triggered, this, &FilePanel::showSelectedProperties);
}

void FilePanel::buildFileMenu(QMenu *menu)
{
    const QList<QModelIndex> selected = selectedEntriesInCurrentView();
    const int count = int(selected.size());
    const bool single = count == 1;
    const bool any = count >= 1;
    const bool remote = isRemoteMode() && m_remoteModel;
    const QStringList paths = selectedFilePaths();
    const QString currentFolder = m_navigation->currentPath();

    QAction *remove = menu->addAction(tr("削除"));
    remove->setEnabled(any);
    connect(remove, &QAction::triggered, this, &FilePanel::deleteSelectedItems);
    QAction *newPanel = menu->addAction(tr("新しいパネルで開く"));
    newPanel->setEnabled(single);
    connect(newPanel, &QAction::triggered, this, &FilePanel::openSelectedInNewPanel);
    menu->addSeparator();
    QAction *cut = menu->addAction(tr("切り取り"));
    cut->setEnabled(any);
    connect(cut, &QAction::triggered, this, &FilePanel::cutSelectedItems);
    QAction *copy = menu->addAction(tr("コピー"));
    copy->setEnabled(any);
    connect(copy, &QAction::triggered, this, &FilePanel::copySelectedItems);
    QAction *paste = menu->addAction(tr("貼り付け"));
    paste->setEnabled(FilePanelFileOperations::hasClipboardData() || FileClipboard::hasItems());
    connect(paste, &QAction::triggered, this, &FilePanel::pasteClipboardContents);

    QMenu *create = nullptr;
    QAction *newFolder = nullptr;
    QAction *newFile = nullptr;
    if (!isPcView()) {
        menu->addSeparator();
        create = menu->addMenu(tr("新規作成"));
        newFolder = create->addAction(tr("フォルダー"));
        connect(newFolder, &QAction::triggered, this, &FilePanel::createNewFolder);
        newFile = create->addAction(tr("テキスト ドキュメント"));
        connect(newFile, &QAction::triggered, this, &FilePanel::createNewFile);
    }
    menu->addSeparator();
    QAction *rename = menu->addAction(tr("名前の変更"));
    rename->setEnabled(single);
    connect(rename, &QAction::triggered, this, &FilePanel::renameSelectedItem);
    QAction *batchRename = menu->addAction(tr("一括リネーム"));
    batchRename->setEnabled(any);
    connect(batchRename, &QAction::triggered, this, [this] {
        emit panelActivated(this);
        emit batchRenameRequested(selectedFilePaths());
    });
    QAction *copyPath = menu->addAction(tr("パスのコピー"));
    copyPath->setEnabled(single);
    connect(copyPath, &QAction::triggered, this, &FilePanel::copySelectedPath);
    if (!remote && single && !paths.isEmpty()
        && QFileInfo(paths.constFirst()).suffix().compare(QLatin1String("lnk"), Qt::CaseInsensitive) == 0) {
        const QString shortcut = paths.constFirst();
        connect(menu->addAction(tr("ファイルマネージャーで開く")), &QAction::triggered, this,
                [shortcut] { WindowsShortcutResolver::openInExplorer(shortcut); });
    }
    QAction *properties = menu->addAction(tr("プロパティ"));
    properties->setEnabled(single);
    connect(properties, &QAction::triggered, this, &FilePanel::showSelectedProperties);
    menu->addSeparator();

    // Archives.
    ArchiveBackendCatalog *catalog = ArchiveBackendCatalog::instance();
    QMenu *archive = menu->addMenu(tr("アーカイブ"));
    archive->setToolTipsVisible(true);
    const QString first = paths.value(0);
    const bool isArchive = single && ArchiveFormatRegistry::isArchivePath(first);
    const QString archiveFormat = isArchive ? ArchiveFormatRegistry::formatIdForPath(first) : QString();
    QAction *compress = archive->addAction(tr("圧縮..."));
    compress->setEnabled(any && !ArchivePathUtils::containsFilesystemRoot(paths) && catalog->canCompress());
    connect(compress, &QAction::triggered, this, &FilePanel::compressSelectedItems);
    QAction *openArchive = archive->addAction(tr("開く"));
    openArchive->setEnabled(isArchive);
    connect(openArchive, &QAction::triggered, this, &FilePanel::openSelectedArchiveWithAssociatedApp);
    const bool extractable = isArchive && catalog->canExtractFormat(archiveFormat);
    QAction *extractHere = archive->addAction(tr("ここに展開"));
    extractHere->setEnabled(extractable);
    connect(extractHere, &QAction::triggered, this, &FilePanel::decompressSelectedItemsHere);
    QAction *extractToFolder = archive->addAction(tr("フォルダーへ展開..."));
    extractToFolder->setEnabled(extractable);
    connect(extractToFolder, &QAction::triggered, this, &FilePanel::decompressSelectedItemsToFolder);
    QMenu *choice = archive->addMenu(tr("使用するアーカイバ"));
    const QString extractId = catalog->effectiveExtractBackend(archiveFormat).id;
    const QString compressId = catalog->effectiveCompressBackend().id;
    for (const ArchiveBackend &backend : catalog->backends()) {
        if (backend.kind == ArchiveBackendKind::WindowsAssociated)
            continue;
        QAction *entry = choice->addAction(backend.displayName);
        entry->setCheckable(true);
        entry->setChecked(!backend.id.isEmpty() && (backend.id == extractId || backend.id == compressId));
        entry->setEnabled(backend.executableAvailable() || backend.kind == ArchiveBackendKind::SevenZip);
        connect(entry, &QAction::triggered, this, [backend] {
            ArchiveBackendCatalog *c = ArchiveBackendCatalog::instance();
            if (backend.canCompress)
                c->setDefaultCompressBackendId(backend.id);
            if (backend.canExtract)
                c->setDefaultExtractBackendId(backend.id);
            c->save();
        });
    }
    choice->setEnabled(!choice->actions().isEmpty());
    menu->addSeparator();

    QAction *send = menu->addAction(tr("Pelmoraへ送る..."));
    send->setEnabled(any && !isRemoteMode());
    connect(send, &QAction::triggered, this, [this] {
        emit panelActivated(this);
        emit lanSendRequested(selectedFilePaths());
    });
    menu->addSeparator();
    const bool sortSelected = canSortSelectedFolders();
    QAction *distribute = menu->addAction(sortSelected ? tr("選択フォルダ内のファイルを振り分ける")
                                                       : tr("現在のフォルダ内のファイルを振り分ける"));
    distribute->setEnabled(sortSelected || canSortCurrentFolder());
    connect(distribute, &QAction::triggered, this, &FilePanel::sortFilesInSelectedFolders);
    QAction *merge = menu->addAction(tr("同名フォルダを統合"));
    bool holdsFolder = false;
    for (const QModelIndex &index : selected) {
        if (!index.isValid())
            continue;
        if (remote) {
            const RemoteFileEntry entry = m_remoteModel->entryAt(index.row());
            holdsFolder = entry.type == RemoteEntryType::Directory && entry.readable;
        } else {
            // The listed kind (a folder or a link to one) decides: the menu
            // never waits on the entry, which may lie on a share.
            holdsFolder = m_fsModel->isDir(index);
        }
        if (holdsFolder)
            break;
    }
    merge->setEnabled(holdsFolder);
    connect(merge, &QAction::triggered, this, &FilePanel::mergeDuplicateSubfoldersInSelectedFolders);

    QString searchText;
    if (single) {
        if (remote)
            searchText = remoteSearchText(m_remoteModel->entryAt(selected.constFirst().row()).name);
        else if (!paths.isEmpty())
            searchText = localSearchText(paths.constFirst());
    }
    if (single && !searchText.isEmpty()) {
        menu->addSeparator();
        connect(menu->addAction(tr("デバイス内検索")), &QAction::triggered, this,
                [this, searchText, currentFolder] { emit deviceSearchRequested(searchText, currentFolder); });
        connect(menu->addAction(tr("Web検索")), &QAction::triggered, this,
                [this, searchText] { emit webSearchRequested(searchText); });
    }

    if (isRemoteMode()) {
        send->setToolTip(tr("Remote Panel ではローカルからの送信ダイアログは使いません。コピー／貼り付けを使ってください。"));
        disableWithTip(merge, tr("Remote の同名フォルダ統合は未対応です。"));
    }
    if (!remote)
        return;

    const bool readOnly = !m_remoteModel->writable();
    const QString readOnlyTip = tr("このLAN共有は読み取り専用です");
    if (readOnly) {
        for (QAction *action : {remove, cut, rename, newFolder, newFile, paste, batchRename})
            disableWithTip(action, readOnlyTip);
    }
    if (distribute->isEnabled() && readOnly)
        distribute->setToolTip(tr("コピー先はこのPCまたは書き込み可能な共有を選べます。移動はできません。"));
    disableWithTip(newPanel, tr("Remote では新しいパネルで開くは未対応です。"));
    const QString archiveTip = tr("Remote の圧縮／展開はこのバージョンでは未対応です。");
    for (QAction *action : {compress, openArchive, extractHere, extractToFolder})
        action->setEnabled(false);
    archive->menuAction()->setToolTip(archiveTip);
    archive->setToolTip(archiveTip);
    compress->setToolTip(archiveTip);
    if (create && readOnly) {
        create->setEnabled(false);
        create->menuAction()->setToolTip(readOnlyTip);
    }
    copy->setEnabled(any);
    properties->setEnabled(single);
    if (m_remoteModel->shareId().isEmpty()) {
        for (QAction *action : {remove, rename, cut, newFolder, newFile}) {
            if (action)
                action->setEnabled(false);
        }
    }
    QAction *reconnect = menu->addAction(tr("再接続"));
    connect(reconnect, &QAction::triggered, this, [this] {
        reconnectRemote();
    });
}
