// Distribution of a folder's files from a panel: the selected folders (or the
// shown one) become one sort-distribution reservation after the folder
// distribution dialog. Folders on a LAN share come with remote mode.
#include "panels/FilePanel.h"

#include "dialogs/FolderSortReservationDialog.h"
#include "orchestration/DistributionDestinationHistory.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/LocalFolderModel.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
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
        return false; // comes with LAN remote mode
    if (isPcView())
        return false;
    return folderSortIsDirectory(m_navigation->currentPath());
}

bool FilePanel::canSortSelectedFolders() const
{
    if (isRemoteMode() || isPcView())
        return false;
    for (const QModelIndex &index : selectedEntriesInCurrentView()) {
        if (index.isValid() && folderSortIsDirectory(m_fsModel->filePath(index)))
            return true;
    }
    return false;
}

void FilePanel::sortFilesInSelectedFolders()
{
    if (isRemoteMode())
        return; // folders on a LAN share come with remote mode

    QList<FileEndpointId> folders;
    QStringList files;
    if (!isPcView()) {
        for (const QModelIndex &index : selectedEntriesInCurrentView()) {
            if (!index.isValid())
                continue;
            const QString path = m_fsModel->filePath(index);
            if (!folderSortIsDirectory(path))
                continue;
            folders.append(FileEndpointId::local(path));
            files += collectFilesInFolder(path);
        }
    }
    const QString shown = m_navigation->currentPath();
    if (folders.isEmpty() && !isPcView() && folderSortIsDirectory(shown)) {
        folders.append(FileEndpointId::local(shown));
        files += collectFilesInFolder(shown);
    }
    files.removeDuplicates();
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
