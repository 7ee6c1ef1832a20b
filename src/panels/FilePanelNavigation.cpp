// Navigation, activation and selection of a file panel.
#include "panels/FilePanel.h"

#include "app/MessageBoxHelper.h"
#include "cloud/WindowsShortcutResolver.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/DriveListRole.h"
#include "panels/FileOpenGuard.h"
#include "panels/FilePanelDropHandler.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/FilePanelPathRules.h"
#include "panels/LocalFolderModel.h"
#include "panels/PanelDriveListWidget.h"
#include "panels/PanelFileAccess.h"
#include "panels/PanelListView.h"
#include "panels/PanelTreeView.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "transfer/engine/FileEndpointId.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QStackedWidget>

#include <memory>
#include <optional>

void FilePanel::navigateTo(const QString &path)
{
    if (FilePanelNavigationController::isPcViewRequest(path))
        showPcView(true);
    else
        applyRootPath(path, true, true);
}

void FilePanel::navigateToPc()
{
    if (isRemoteMode())
        leaveRemoteMode();
    showPcView(true);
}

void FilePanel::showPcView(bool addToHistory)
{
    const bool leftRemote = isRemoteMode();
    if (leftRemote)
        leaveRemoteMode();
    if (!leftRemote && isPcView() && addToHistory) {
        updateToolbarState();
        emitStatusInfoChanged();
        return;
    }
    m_navigation->setPcView(addToHistory);
    rebuildDriveList();
    updateDriveViewLayout();
    m_viewStack->setCurrentWidget(m_driveList);
    updateToolbarState();
    emitStatusInfoChanged();
    emit currentPathChanged(QString());
}

void FilePanel::goUp()
{
    if (isRemoteMode()) {
        goUpRemote();
        return;
    }
    const QString up = m_navigation->upPath();
    if (up.isEmpty())
        return;
    if (FilePanelNavigationController::isPcViewRequest(up))
        showPcView(true);
    else
        applyRootPath(up, true, true);
}

void FilePanel::goBack()
{
    if (isRemoteMode()) {
        goBackRemote();
        return;
    }
    const QString path = m_navigation->takeBackPath();
    if (path.isEmpty())
        return;
    applyHistoryEntry(path, false);
    updateToolbarState();
    emitStatusInfoChanged();
}

void FilePanel::goForward()
{
    if (isRemoteMode()) {
        goForwardRemote();
        return;
    }
    const QString path = m_navigation->takeForwardPath();
    if (path.isEmpty())
        return;
    applyHistoryEntry(path, false);
    updateToolbarState();
    emitStatusInfoChanged();
}

void FilePanel::applyHistoryEntry(const QString &path, bool showErrors)
{
    if (path == FilePanelNavigationController::pcHistoryToken())
        showPcView(false);
    else
        applyRootPath(path, false, showErrors);
}

void FilePanel::onItemActivated(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    emit panelActivated(this);
    if (isRemoteMode()) {
        activateRemoteIndex(index);
        return;
    }
    const QString path = m_fsModel->filePath(index);
    if (path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive)) {
        activateShortcut(path);
        return;
    }
    // The listed kind decides (a link may have changed since; a share that
    // does not answer is not asked).
    const std::optional<bool> folder =
        PanelFileAccess::ask<bool>(path, [path] { return NativeFileStatus::isDirectory(path); });
    if (folder.value_or(m_fsModel->isDir(index))) {
        navigateTo(path);
        return;
    }
    openLocalFile(path);
}

void FilePanel::activateShortcut(const QString &path)
{
    qInfo().noquote() << QStringLiteral("[Cloud] Shortcut found type=.lnk");
    const ShortcutResolution resolution = WindowsShortcutResolver::resolve(path);
    const int kind = WindowsShortcutResolver::navigationKindFor(resolution);
    if (resolution.resolved)
        qInfo().noquote() << QStringLiteral("[Cloud] Shortcut resolved");
    switch (kind) {
    case WindowsShortcutResolver::Folder:
        qInfo().noquote() << QStringLiteral("[Cloud] Shortcut target type=directory");
        qInfo().noquote() << QStringLiteral("[Cloud] Navigating cloud shortcut");
        navigateTo(resolution.targetPath);
        return;
    case WindowsShortcutResolver::File:
        qInfo().noquote() << QStringLiteral("[Cloud] Shortcut target type=file");
        openLocalFile(resolution.targetPath);
        return;
    case WindowsShortcutResolver::ShellItemOnly:
        if (MessageBoxHelper::question(this, tr("ファイルマネージャーで開く"),
                                       tr("この項目はPelmoraのフォルダとして開けません。\nファイルマネージャーで開きますか？"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes)
            WindowsShortcutResolver::openInExplorer(path);
        return;
    default:
        QMessageBox::information(this, tr("ショートカット"),
                                 tr("このショートカットのリンク先をPelmoraで開けませんでした。\n"
                                    "ファイルマネージャーから開けるか確認してください。"));
        return;
    }
}

void FilePanel::openLocalFile(const QString &path)
{
    // A desktop launcher would run the program it names: never opened.
    const bool opened = FileOpenGuard::mayOpen(path) && QDesktopServices::openUrl(NativeFileUrl::fromPath(path));
    if (!opened)
        QMessageBox::warning(this, tr("エラー"),
                             tr("ファイルを開けませんでした: %1")
                                 .arg(QDir::toNativeSeparators(NativePath::displayText(path))));
}

void FilePanel::onDriveItemDoubleClicked(QListWidgetItem *item)
{
    QString path;
    if (!acceptDriveActivation(item, &path))
        return;
    emit panelActivated(this);
    if (FilePanelNavigationController::isPcViewRequest(path))
        showPcView(true);
    else
        applyRootPath(path, true, true);
}

void FilePanel::openSelectedInNewPanel()
{
    if (isPcView()) {
        const QList<QListWidgetItem *> tiles = m_driveList ? m_driveList->selectedItems() : QList<QListWidgetItem *>();
        QString path;
        if (tiles.size() == 1 && acceptDriveActivation(tiles.first(), &path)) {
            emit panelActivated(this);
            emit openInNewPanelRequested(path);
        }
        return;
    }
    if (isRemoteMode())
        return;
    const QList<QModelIndex> entries = selectedEntriesInCurrentView();
    if (entries.size() != 1 || !entries.first().isValid())
        return;
    emit panelActivated(this);
    emit openInNewPanelRequested(m_fsModel->filePath(entries.first()));
}

void FilePanel::openFolderAndSelectFile(const QString &path)
{
    if (path.isEmpty())
        return;
    enum Kind { Missing, File, Folder };
    // On a share that does not answer, the path is shown in its folder.
    const Kind kind = PanelFileAccess::ask<Kind>(path, [path] {
                          if (!NativeFileStatus::exists(path))
                              return Missing;
                          return NativeFileStatus::isDirectory(path) ? Folder : File;
                      }).value_or(File);
    if (kind == Missing)
        return;
    const QFileInfo info(path);
    const bool isFolder = kind == Folder;
    const QString folder = isFolder ? info.absoluteFilePath() : info.absolutePath();
    emit panelActivated(this);
    if (FilePanelNavigationController::isPcViewRequest(folder))
        showPcView(true);
    else
        applyRootPath(folder, true, true);
    if (!isFolder)
        selectFileInCurrentView(info.absoluteFilePath());
}

void FilePanel::selectIndexNow(const QModelIndex &index)
{
    QAbstractItemView *view = currentItemView();
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void FilePanel::selectFileInCurrentView(const QString &path)
{
    const QModelIndex index = m_fsModel->index(path);
    QAbstractItemView *view = currentItemView();
    if (index.isValid() && view && view->selectionModel() && view->model() == m_fsModel) {
        selectIndexNow(index);
        m_pendingSelectionPath.clear();
        return;
    }
    // The folder is still being read: select the file once it has been loaded.
    // What was selected before is let go now, so that commands between now
    // and then never act on the old selection.
    if (view && view->selectionModel() && view->model() == m_fsModel)
        view->selectionModel()->clearSelection();
    m_pendingSelectionPath = path;
    auto holder = std::make_shared<QMetaObject::Connection>();
    *holder = connect(m_fsModel, &LocalFolderModel::directoryLoaded, this, [this, holder](const QString &) {
        if (m_pendingSelectionPath.isEmpty())
            return;
        const QModelIndex pending = m_fsModel->index(m_pendingSelectionPath);
        QAbstractItemView *current = currentItemView();
        if (!pending.isValid() || !current || !current->selectionModel() || current->model() != m_fsModel)
            return;
        selectIndexNow(pending);
        m_pendingSelectionPath.clear();
        disconnect(*holder);
    });
}

QString FilePanel::currentPath() const
{
    if (isRemoteMode()) {
        const QString share = m_remoteModel->shareId().isEmpty() ? QStringLiteral("_shares") : m_remoteModel->shareId();
        const QString path = m_remoteModel->shareId().isEmpty() ? QString() : m_remoteModel->path();
        return FileEndpointId::lan(m_remoteModel->deviceId(), share, path).toString();
    }
    return m_navigation->currentPath();
}

QString FilePanel::normalizedComparePath(const QString &path)
{
    return FilePanelPathRules::normalizedComparePath(path);
}

bool FilePanel::displaysAffectedPath(const QString &path) const
{
    if (isRemoteMode() || isPcView() || m_navigation->currentPath().isEmpty() || path.trimmed().isEmpty())
        return false;
    // A path on a share is told by its text alone: the folder itself or an
    // entry of it. The question comes for every panel and every path of a
    // finished transfer, and a share never makes the window wait for it.
    if (PanelFileAccess::isOnShare(path.trimmed())) {
        const QString shown = FilePanelPathRules::normalizedComparePath(m_navigation->currentPath());
        return shown == FilePanelPathRules::normalizedComparePath(path)
               || shown == FilePanelPathRules::normalizedComparePath(FilePanelPathRules::parentFolder(path));
    }
    return FilePanelPathRules::affectsFolder(m_navigation->currentPath(), path);
}

QList<QModelIndex> FilePanel::selectedEntriesInCurrentView() const
{
    QList<QModelIndex> result;
    if (isPcView())
        return result;
    const QAbstractItemView *view = currentItemView();
    if (!view || !view->selectionModel())
        return result;
    const QModelIndexList rows = view->selectionModel()->selectedRows(0);
    if (!rows.isEmpty()) {
        // One index per fully selected row already: nothing to de-duplicate.
        result.reserve(rows.size());
        for (const QModelIndex &index : rows) {
            if (index.isValid())
                result << index;
        }
        return result;
    }
    const QModelIndexList indexes = view->selectionModel()->selectedIndexes();
    const bool remote = isRemoteMode();
    QSet<QString> seen;
    seen.reserve(indexes.size());
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || index.column() != 0)
            continue;
        QString key;
        if (remote)
            key = index.data(RemoteFileModel::ShareIdRole).toString() + QLatin1Char('\n')
                  + index.data(RemoteFileModel::RelativePathRole).toString() + QLatin1Char('\n')
                  + QString::number(index.row());
        else if (index.model() == m_fsModel)
            key = m_fsModel->filePath(index);
        else
            continue;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result << index;
    }
    return result;
}

void FilePanel::onExternalDrop(const QStringList &sourcePaths, const QString &targetDirectory,
                               Qt::KeyboardModifiers modifiers)
{
    emit panelActivated(this);
    QString target = targetDirectory;
    // A drop between a LAN device and this PC goes on like any other: the
    // main window hands it to the LAN jobs, which never read a LAN endpoint
    // as a local path.
    if (isRemoteMode()) {
        if (target.isEmpty())
            target = m_remoteModel->dropTargetPath(QModelIndex());
        if (!m_remoteModel->shareId().isEmpty() && m_remoteModel->writable()
            && m_remoteModel->status() == RemoteFileModel::Ready && !target.isEmpty())
            emit copyRequested(sourcePaths, target);
        else
            QMessageBox::information(this, tr("LAN"), tr("この共有フォルダは読み取り専用です。"));
        return;
    }
    if (target.isEmpty())
        target = m_navigation->currentPath();
    if (target.isEmpty())
        return;
    const std::optional<TransferOperation> operation =
        FilePanelDropHandler::resolveEffectiveDragDropAction(this, modifiers);
    if (!operation)
        return;
    if (*operation == TransferOperation::Move)
        emit fileTransferRequested(sourcePaths, target, TransferOperation::Move, false);
    else
        emit copyRequested(sourcePaths, target);
}
