// Distribution of a folder's files from a panel: the selected folders (or the
// shown one) become one sort-distribution reservation after the folder
// distribution dialog. Folders on a LAN share shown in remote mode are sent
// as endpoints; the distribution job lists them later.
#include "panels/FilePanel.h"

#include "dialogs/FolderSortReservationDialog.h"
#include "lan/protocol/RemoteFileEntry.h"
#include "lan/service/LanPeerShareNames.h"
#include "lan/ui/RemoteFileModel.h"
#include "orchestration/DistributionDestinationHistory.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/LocalFolderModel.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"
#include "reservations/TransferPreferences.h"

#include <QDir>
#include <QMessageBox>
#include <QSet>

#include <algorithm>

namespace {

bool folderSortIsDirectory(const QString &path)
{
    return !path.isEmpty() && NativeDirectoryReader::statusOf(path, true).directory;
}

struct FolderSortFound
{
    QList<FileEndpointId> folders;
    QStringList files;
};

// The folders among the chosen ones and their files; the shown folder when
// none of them is one. Asks the file system, on a share for as long as it
// takes to answer.
FolderSortFound folderSortCollect(const QStringList &chosen, const QString &shown)
{
    FolderSortFound found;
    for (const QString &path : chosen) {
        if (!folderSortIsDirectory(path))
            continue;
        found.folders.append(FileEndpointId::local(path));
        found.files += collectFilesInFolder(path);
    }
    if (found.folders.isEmpty() && folderSortIsDirectory(shown)) {
        found.folders.append(FileEndpointId::local(shown));
        found.files += collectFilesInFolder(shown);
    }
    found.files.removeDuplicates();
    return found;
}

} // namespace

// The files directly inside a folder, hidden ones included, sorted by name;
// no subfolder is entered. Links to files count as files; sockets, pipes,
// devices and dangling links do not. Listed as bytes so that names which are
// not valid UTF-8 are kept.
QStringList collectFilesInFolder(const QString &folder)
{
    QStringList files;
    if (!folderSortIsDirectory(folder))
        return files;
    NativeDirectoryReader reader(folder, true);
    if (!reader.isOpen())
        return files;
    QStringList names;
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        bool isFile = entry.kind == NativeDirectoryReader::Kind::Regular;
        if (entry.kind == NativeDirectoryReader::Kind::Link || entry.kind == NativeDirectoryReader::Kind::Other)
            isFile = reader.status(entry.name, true).regularFile;
        if (isFile)
            names.append(NativePath::decode(entry.name));
    }
    std::sort(names.begin(), names.end());
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString &name : std::as_const(names))
        files.append(base + name);
    return files;
}

bool FilePanel::canSortCurrentFolder() const
{
    if (isRemoteMode())
        return !m_remoteModel->shareId().isEmpty() && m_remoteModel->status() == RemoteFileModel::Ready;
    if (isPcView())
        return false;
    // A folder on a share is shown as a folder: the menu does not ask it
    // again (the command asks, and fails at once when it does not answer).
    const QString shown = m_navigation->currentPath();
    if (!shown.isEmpty() && !ShareCallGuard::shareOf(shown).isEmpty())
        return true;
    return folderSortIsDirectory(shown);
}

bool FilePanel::canSortSelectedFolders() const
{
    if (isRemoteMode()) {
        if (m_remoteModel->shareId().isEmpty())
            return false;
        for (const QModelIndex &index : selectedEntriesInCurrentView()) {
            if (!index.isValid())
                continue;
            const RemoteFileEntry entry = m_remoteModel->entryAt(index.row());
            if (entry.type == RemoteEntryType::Directory && entry.readable)
                return true;
        }
        return false;
    }
    if (isPcView())
        return false;
    // The listed kind (a folder or a link to one) decides.
    for (const QModelIndex &index : selectedEntriesInCurrentView()) {
        if (index.isValid() && m_fsModel->isDir(index))
            return true;
    }
    return false;
}

void FilePanel::sortFilesInSelectedFolders()
{
    if (isRemoteMode() && m_remoteModel) {
        sortFilesInSelectedRemoteFolders();
        return;
    }

    QStringList chosen;
    if (!isPcView()) {
        // The listed kind picks the folders; the read checks them again.
        for (const QModelIndex &index : selectedEntriesInCurrentView()) {
            if (index.isValid() && m_fsModel->isDir(index))
                chosen << m_fsModel->filePath(index);
        }
    }
    const QString shown = isPcView() ? QString() : m_navigation->currentPath();
    // Folders on a share are read off the window, for as long as the share
    // takes to answer; the command goes on here once they are read.
    if (ShareCallGuard::anyOnShare(chosen + QStringList{shown})) {
        emit statusMessageRequested(tr("共有のフォルダーを読んでいます…"));
        OffThreadTask::run<FolderSortFound>(
            this, chosen + QStringList{shown}, [chosen, shown] { return folderSortCollect(chosen, shown); },
            [this, shown](const FolderSortFound &found) { proposeFolderSort(found.folders, found.files, shown); });
        return;
    }
    const FolderSortFound found = folderSortCollect(chosen, shown);
    proposeFolderSort(found.folders, found.files, shown);
}

void FilePanel::proposeFolderSort(const QList<FileEndpointId> &folders, const QStringList &files, const QString &shown)
{
    if (files.isEmpty()) {
        QMessageBox::information(this, tr("振り分け"), tr("フォルダ内に振り分け対象のファイルがありません。"),
                                 QMessageBox::Ok);
        return;
    }

    emit panelActivated(this);
    QString lastFolder = loadLastFolderDistributionDestination();
    if (lastFolder.isEmpty())
        lastFolder = shown;
    const TransferOperation lastOperation = loadLastFolderDistributionOperation();

    FolderSortReservationDialog dialog(int(files.size()), lastFolder, lastOperation, this);
    const QString firstFolderText = tr("このPC / %1").arg(QDir::toNativeSeparators(folders.first().path));
    dialog.setSourceEndpoint(folders.first(), true, firstFolderText);
    FileEndpointId initial = loadLastDistributionDestinationEndpoint();
    if (!initial.isValid() && !lastFolder.isEmpty())
        initial = FileEndpointId::local(lastFolder);
    dialog.setInitialDestination(initial);
    if (dialog.exec() != QDialog::Accepted)
        return;

    const FileEndpointId destination = dialog.destinationEndpoint();
    persistDistributionDestinationEndpoint(destination, dialog.operation());
    if (!destination.isValid())
        return;

    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.sourcePaths = files;
    item.destinationDir = destination.isLocal() ? normalizeStoredFilesystemPath(destination.path) : QString();
    item.sourceEndpointIds = encodeEndpointList(folders);
    item.destinationEndpointId = destination.toString();
    item.sourceDisplay = firstFolderText;
    item.destinationDisplay = dialog.destinationDisplayLabel();
    item.operation = dialog.operation();
    item.conflictPolicy = dialog.conflictPolicy();
    item.selectedRuleSetIds = dialog.selectedRuleSetIds();
    item.applySortRules = !item.selectedRuleSetIds.isEmpty();
    emit transferReservationRequested(item);
}

// Folders on a LAN share: the reservation carries the folder endpoints only.
void FilePanel::sortFilesInSelectedRemoteFolders()
{
    RemoteFileModel *model = m_remoteModel;
    if (model->shareId().isEmpty())
        return; // the share list is shown: nothing to distribute
    QList<FileEndpointId> folders;
    for (const QModelIndex &index : selectedEntriesInCurrentView()) {
        if (!index.isValid())
            continue;
        const RemoteFileEntry entry = model->entryAt(index.row());
        if (entry.type != RemoteEntryType::Directory || !entry.readable)
            continue;
        folders.append(FileEndpointId::lan(model->deviceId(),
                                           entry.shareId.isEmpty() ? model->shareId() : entry.shareId,
                                           entry.relativePath));
    }
    if (folders.isEmpty())
        folders.append(FileEndpointId::lan(model->deviceId(), model->shareId(), model->path()));

    emit panelActivated(this);
    const TransferOperation lastOperation = loadLastFolderDistributionOperation();
    FolderSortReservationDialog dialog(int(folders.size()), QString(), lastOperation, this);
    dialog.setSummaryText(tr("対象フォルダ: %1 件").arg(folders.size()));
    const FileEndpointId &first = folders.first();
    const QString device = model->deviceName().isEmpty() ? first.deviceId : model->deviceName();
    const QString sourceText = tr("%1 / %2").arg(device, LanPeerShareNames::shownPath(first));
    dialog.setSourceEndpoint(first, model->writable(), sourceText);

    FileEndpointId initial = loadLastDistributionDestinationEndpoint();
    if (!initial.isValid()) {
        // The folder shown by another local panel of the same window.
        QWidget *top = window();
        for (FilePanel *other : top ? top->findChildren<FilePanel *>() : QList<FilePanel *>()) {
            if (other == this || other->isRemoteMode())
                continue;
            const QString path = other->currentPath();
            if (path.isEmpty() || path.startsWith(QLatin1String("lan:")))
                continue;
            initial = FileEndpointId::local(path);
            break;
        }
    }
    if (initial.isValid())
        dialog.setInitialDestination(initial);
    if (dialog.exec() != QDialog::Accepted)
        return;

    const FileEndpointId destination = dialog.destinationEndpoint();
    persistDistributionDestinationEndpoint(destination, dialog.operation());
    // A reservation without a usable destination would only fail later.
    if (!destination.isValid())
        return;
    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.destinationDir = destination.isLocal() ? destination.path : QString();
    item.sourceEndpointIds = encodeEndpointList(folders);
    item.destinationEndpointId = destination.toString();
    item.sourceDisplay = sourceText;
    if (!model->shareName().trimmed().isEmpty()) {
        QString subPath;
        if (!first.path.isEmpty())
            subPath = QStringLiteral(" / ") + QString(first.path).replace(QLatin1Char('/'), QStringLiteral(" / "));
        item.sourceDisplay = device + QStringLiteral(" / ") + model->shareName() + subPath;
    }
    item.destinationDisplay = dialog.destinationDisplayLabel();
    item.operation = dialog.operation();
    item.conflictPolicy = dialog.conflictPolicy();
    item.selectedRuleSetIds = dialog.selectedRuleSetIds();
    item.applySortRules = !item.selectedRuleSetIds.isEmpty();
    emit transferReservationRequested(item);
}
