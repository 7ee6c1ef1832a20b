// Copy, cut, paste and copy-path of a file panel, and the selection accessors.
#include "panels/FilePanel.h"

#include "app/TextInputUtils.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/FilePanelTexts.h"
#include "panels/LocalFolderModel.h"
#include "panels/PanelDriveListWidget.h"
#include "panels/PanelFileAccess.h"
#include "platform/PathText.h"
#include "settings/SettingsAccessors.h"
#include "transfer/engine/FileClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMessageBox>
#include <QPair>

namespace {
const QString kCopy = QStringLiteral("copy");
const QString kCut = QStringLiteral("cut");

FileEndpointId remoteEndpointOf(const RemoteFileModel *model, const RemoteFileEntry &entry)
{
    return FileEndpointId::lan(model->deviceId(), entry.shareId.isEmpty() ? model->shareId() : entry.shareId,
                               entry.relativePath);
}

} // namespace

void FilePanel::copySelectedItems()
{
    if (TextInputUtils::textInputFocusWidget())
        return;
    recordSelection(kCopy);
}

void FilePanel::cutSelectedItems()
{
    if (TextInputUtils::textInputFocusWidget())
        return;
    if (isRemoteMode() && !m_remoteModel->writable()) {
        QMessageBox::information(this, tr("LAN"), tr("読み取り専用の共有では切り取りできません。"));
        return;
    }
    recordSelection(kCut);
}

void FilePanel::recordSelection(const QString &operation)
{
    const bool cut = operation == kCut;
    if (isRemoteMode()) {
        FileClipboardPayload payload;
        payload.operation = operation;
        payload.source = FileEndpointId::lan(m_remoteModel->deviceId(), m_remoteModel->shareId(),
                                             m_remoteModel->path());
        payload.sourceDisplayName = m_remoteModel->breadcrumb();
        for (const QModelIndex &index : selectedEntriesInCurrentView()) {
            const RemoteFileEntry entry = m_remoteModel->entryAt(index.row());
            if (entry.type == RemoteEntryType::Share)
                continue;
            FileClipboardItem item;
            item.endpoint = remoteEndpointOf(m_remoteModel, entry);
            item.displayName = entry.name;
            item.type = entry.type == RemoteEntryType::Directory ? TransferItemType::Directory : TransferItemType::File;
            item.size = entry.size;
            payload.items << item;
        }
        if (payload.items.isEmpty())
            return;
        FileClipboard::set(payload);
        const int count = int(payload.items.size());
        const QString message =
            cut ? tr("切り取り: %n 項目\n%1", nullptr, count) : tr("コピー: %n 項目\n%1", nullptr, count);
        emit copyFeedbackRequested(message.arg(m_remoteModel->breadcrumb()));
        return;
    }

    const QList<QModelIndex> entries = selectedEntriesInCurrentView();
    if (entries.isEmpty())
        return;
    QStringList paths;
    QList<QPair<bool, qint64>> listed;
    for (const QModelIndex &index : entries) {
        if (!index.isValid())
            continue;
        paths << m_fsModel->filePath(index);
        listed.append({m_fsModel->isDir(index), m_fsModel->size(index)});
    }
    FilePanelFileOperations::setClipboardData(paths, operation, this, listed);
    QString message;
    if (entries.size() == 1) {
        const QString label = FilePanelTexts::truncateCopyLabel(m_fsModel->fileName(entries.first()), 50);
        message = (cut ? tr("「%1」を切り取りました") : tr("「%1」をコピーしました")).arg(label);
    } else {
        message = (cut ? tr("%1項目を切り取りました") : tr("%1項目をコピーしました")).arg(entries.size());
    }
    emit copyFeedbackRequested(message);
}

void FilePanel::pasteClipboardContents()
{
    if (TextInputUtils::textInputFocusWidget())
        return;
    if (isRemoteMode())
        pasteIntoRemoteFolder();
    else
        pasteIntoLocalFolder();
}

void FilePanel::pasteIntoLocalFolder()
{
    const FileClipboardPayload payload = FileClipboard::current();
    const QString destination = m_navigation->currentPath();
    if (payload.isRemote()) {
        QStringList sources;
        for (const FileClipboardItem &item : payload.items)
            sources << item.endpoint.toString();
        if (sources.isEmpty() || destination.isEmpty())
            return;
        if (payload.operation == kCut)
            emit fileTransferRequested(sources, destination, TransferOperation::Move, true);
        else
            emit copyRequested(sources, destination);
        return;
    }
    if (!FilePanelFileOperations::hasClipboardData() || destination.isEmpty())
        return;
    const QStringList paths = FilePanelFileOperations::clipboardPaths();
    if (paths.isEmpty())
        return;
    // Only a cut made in this process moves: what another program put on the
    // system clipboard can never make a paste take files away.
    const bool cut = FilePanelFileOperations::hasStoredState() && FilePanelFileOperations::clipboardOperation() == kCut;
    if (!SettingsAccessors::loadPasteToReservationEnabled()) {
        if (cut)
            emit fileTransferRequested(paths, destination, TransferOperation::Move, true);
        else
            emit copyRequested(paths, destination);
        return;
    }
    emit transferReservationRequested(paths, destination, cut ? TransferOperation::Move : TransferOperation::Copy);
}

void FilePanel::pasteIntoRemoteFolder()
{
    if (m_remoteModel->shareId().isEmpty() || !m_remoteModel->writable()
        || m_remoteModel->status() != RemoteFileModel::Ready) {
        QMessageBox::information(this, tr("LAN"), tr("この共有フォルダは読み取り専用です。"));
        return;
    }
    const FileClipboardPayload payload = FileClipboard::current();
    QStringList sources;
    if (!payload.items.isEmpty()) {
        QList<FileEndpointId> endpoints;
        for (const FileClipboardItem &item : payload.items)
            endpoints << item.endpoint;
        sources = encodeEndpointList(endpoints);
    } else {
        sources = FilePanelFileOperations::clipboardPaths();
    }
    if (sources.isEmpty())
        return;
    const QString destination = currentPath();
    if (payload.operation == kCut)
        emit fileTransferRequested(sources, destination, TransferOperation::Move, true);
    else
        emit copyRequested(sources, destination);
}

void FilePanel::copySelectedPath()
{
    QString text;
    if (isRemoteMode()) {
        text = m_remoteModel->breadcrumb();
        const QList<QModelIndex> entries = selectedEntriesInCurrentView();
        if (entries.size() == 1) {
            const RemoteFileEntry entry = m_remoteModel->entryAt(entries.first().row());
            const QString device =
                m_remoteModel->deviceName().isEmpty() ? m_remoteModel->deviceId() : m_remoteModel->deviceName();
            text = device + QLatin1Char('\\') + (entry.shareId.isEmpty() ? m_remoteModel->shareId() : entry.shareId);
            if (!entry.relativePath.isEmpty()) {
                QString relative = entry.relativePath;
                text += QLatin1Char('\\') + relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
            }
        }
    } else if (isPcView()) {
        if (!m_driveList)
            return;
        const QList<QListWidgetItem *> tiles = m_driveList->selectedItems();
        if (tiles.size() != 1)
            return;
        const QString root = tiles.first()->data(DrivePathRole).toString();
        if (root.isEmpty())
            return;
        text = QDir::toNativeSeparators(root);
    } else {
        const QList<QModelIndex> entries = selectedEntriesInCurrentView();
        if (entries.size() != 1 || !entries.first().isValid())
            return;
        text = m_fsModel->filePath(entries.first());
    }
    QApplication::clipboard()->setText(text);
    emit copyFeedbackRequested(tr("パスをコピーしました"));
}

QStringList FilePanel::selectedFilePaths() const
{
    if (isRemoteMode())
        return selectedRemoteEndpointStrings();
    QStringList paths;
    if (isPcView()) {
        if (!m_driveList)
            return paths;
        for (const QListWidgetItem *tile : m_driveList->selectedItems()) {
            const QString root = tile->data(DrivePathRole).toString();
            if (!root.isEmpty())
                paths << root;
        }
        if (paths.isEmpty() && m_driveList->currentItem()) {
            const QString root = m_driveList->currentItem()->data(DrivePathRole).toString();
            if (!root.isEmpty())
                paths << root;
        }
        return paths;
    }
    for (const QModelIndex &index : selectedEntriesInCurrentView()) {
        if (index.isValid())
            paths << m_fsModel->filePath(index);
    }
    return paths;
}

QStringList FilePanel::selectedRemoteEndpointStrings() const
{
    QStringList texts;
    if (!m_remoteModel || !isRemoteMode())
        return texts;
    for (const QModelIndex &index : selectedEntriesInCurrentView()) {
        const RemoteFileEntry entry = m_remoteModel->entryAt(index.row());
        if (entry.type != RemoteEntryType::Share)
            texts << remoteEndpointOf(m_remoteModel, entry).toString();
    }
    return texts;
}

QList<FileItemRef> FilePanel::selectedItemRefs() const
{
    QList<FileItemRef> refs;
    if (isRemoteMode()) {
        for (const QModelIndex &index : selectedEntriesInCurrentView()) {
            const RemoteFileEntry entry = m_remoteModel->entryAt(index.row());
            if (entry.type == RemoteEntryType::Share)
                continue;
            refs << FileItemRef{remoteEndpointOf(m_remoteModel, entry), entry.name,
                                entry.type == RemoteEntryType::Directory, entry.size};
        }
        return refs;
    }
    // What the panel listed answers; only a drive tile of the PC view, which
    // lists no facts, is asked (a share that does not answer is not).
    const PanelFileAccess files(m_fsModel);
    for (const QString &path : selectedFilePaths()) {
        const PanelFileAccess::Facts facts = files.facts(path).value_or(PanelFileAccess::Facts{true, true});
        refs << FileItemRef{FileEndpointId::local(path), PathText::fileName(path), facts.directory,
                            facts.directory ? 0 : facts.size};
    }
    return refs;
}

void FilePanel::completeCutTransfer()
{
    FilePanelFileOperations::completeCutTransfer();
}
