// New folder, new file, rename and delete of a file panel, and the answers
// of the endpoint operations it asked for.
#include "panels/FilePanel.h"

#include "app/MessageBoxHelper.h"
#include "app/TextInputUtils.h"
#include "cloud/CloudStorageDetector.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/FilePanelTexts.h"
#include "panels/LocalFolderModel.h"
#include "panels/LocalItemDeletion.h"
#include "panels/RenameDialog.h"
#include "platform/ShareCallGuard.h"
#include "settings/SettingsAccessors.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QMessageBox>
#include <QTimer>

namespace {
FileEndpointId shownRemoteFolder(const RemoteFileModel *model)
{
    return FileEndpointId::lan(model->deviceId(), model->shareId(), model->path());
}
} // namespace

bool FilePanel::remoteShareWritable() const
{
    return !m_remoteModel->shareId().isEmpty() && m_remoteModel->writable();
}

void FilePanel::showRemoteWriteRefusal()
{
    QMessageBox::information(this, tr("LAN"), tr("この共有フォルダへの書き込みは許可されていません。"));
}

void FilePanel::runEndpointRequest(const std::function<QString()> &call)
{
    m_inEndpointCall = true;
    m_immediateAnswerId.clear();
    const QString requestId = call();
    m_inEndpointCall = false;
    // A request refused inside the call has had its answer already.
    if (!m_immediateAnswerId.isEmpty() && m_immediateAnswerId == requestId) {
        m_immediateAnswerId.clear();
        return;
    }
    m_immediateAnswerId.clear();
    m_pendingRequestId = requestId;
}

void FilePanel::createNewFolder()
{
    createNewItem(true);
}

void FilePanel::createNewFile()
{
    createNewItem(false);
}

void FilePanel::createNewItem(bool folder)
{
    if (isRemoteMode()) {
        if (!remoteShareWritable()) {
            showRemoteWriteRefusal();
            return;
        }
        QString name;
        const bool accepted =
            folder ? RenameDialog::promptNewFolderName(this, &name) : RenameDialog::promptNewFileName(this, &name);
        if (!accepted)
            return;
        const FileEndpointId parent = shownRemoteFolder(m_remoteModel);
        runEndpointRequest([&] {
            return folder ? FileEndpointOps::instance()->createDirectory(parent, name)
                          : FileEndpointOps::instance()->createFile(parent, name);
        });
        return;
    }
    if (isPcView())
        return;
    const QString current = m_navigation->currentPath();
    if (current.isEmpty())
        return;
    QString created;
    const bool ok = folder ? RenameDialog::createFolderIn(current, this, &created)
                           : RenameDialog::createFileIn(current, this, &created);
    if (!ok)
        return;
    if (m_refreshTimer)
        m_refreshTimer->stop();
    performRefresh();
    selectFileInCurrentView(created);
}

void FilePanel::renameSelectedItem()
{
    const QList<QModelIndex> entries = selectedEntriesInCurrentView();
    if (entries.size() != 1)
        return;
    const QModelIndex index = entries.first();
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model())
        return;
    if (isRemoteMode()) {
        if (!remoteShareWritable()) {
            showRemoteWriteRefusal();
            return;
        }
        const RemoteFileEntry entry = m_remoteModel->entryAt(index.row());
        QString newName;
        const bool isFolder = entry.type == RemoteEntryType::Directory || entry.type == RemoteEntryType::Share;
        if (!RenameDialog::promptRenameName(entry.name, isFolder, this, &newName) || newName == entry.name)
            return;
        const FileEndpointId item = FileEndpointId::lan(
            m_remoteModel->deviceId(), entry.shareId.isEmpty() ? m_remoteModel->shareId() : entry.shareId,
            entry.relativePath);
        runEndpointRequest([&] { return FileEndpointOps::instance()->rename(item, newName); });
        return;
    }
    QString renamed;
    // The listed kind decides whether the extension is set aside: the entry
    // is not asked again, which on a share could hold the window up.
    if (!RenameDialog::renamePath(m_fsModel->filePath(index), m_fsModel->isDir(index), this, &renamed))
        return;
    if (m_refreshTimer)
        m_refreshTimer->stop();
    performRefresh();
    selectFileInCurrentView(renamed);
}

void FilePanel::deleteSelectedItems()
{
    if (TextInputUtils::textInputFocusWidget())
        return;
    if (isRemoteMode())
        deleteRemoteSelection();
    else
        deleteLocalSelection();
}

void FilePanel::deleteRemoteSelection()
{
    if (!remoteShareWritable()) {
        showRemoteWriteRefusal();
        return;
    }
    const QList<FileItemRef> refs = selectedItemRefs();
    if (refs.isEmpty())
        return;
    emit panelActivated(this);
    if (SettingsAccessors::loadDeleteConfirmationEnabled()) {
        const QString device =
            m_remoteModel->deviceName().isEmpty() ? m_remoteModel->deviceId() : m_remoteModel->deviceName();
        if (MessageBoxHelper::question(this, tr("削除確認"),
                                       FilePanelTexts::remoteDeleteQuestion(device, int(refs.size())),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    QList<FileEndpointId> items;
    for (const FileItemRef &ref : refs)
        items << ref.endpoint;
    runEndpointRequest([&] { return FileEndpointOps::instance()->removeItems(items); });
}

void FilePanel::deleteLocalSelection()
{
    if (isPcView())
        return;
    const QList<QModelIndex> entries = selectedEntriesInCurrentView();
    if (entries.isEmpty())
        return;
    emit panelActivated(this);
    QStringList paths;
    for (const QModelIndex &index : entries)
        paths << m_fsModel->filePath(index);
    const QList<CloudStorageRoot> roots = CloudStorageDetector::instance()->rootsForPaths(paths);
    const bool touchesCloud = LocalItemDeletion::anyTouchesCloud(paths, roots);
    if (SettingsAccessors::loadDeleteConfirmationEnabled()
        && MessageBoxHelper::question(this, tr("削除確認"),
                                      FilePanelTexts::deleteQuestion(int(paths.size()), touchesCloud),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;

    const auto finish = [this](const LocalItemDeletion::Result &result) {
        if (m_refreshTimer)
            m_refreshTimer->stop();
        performRefresh();
        if (!result.failedPaths.isEmpty())
            QMessageBox::warning(this, tr("削除エラー"),
                                 FilePanelTexts::deleteFailureReport(result.failedPaths, result.cloudFailure));
    };
    // On a share the deletion may wait for as long as the share does not
    // answer: it goes on off the window, which refreshes once it is done.
    if (ShareCallGuard::anyOnShare(paths)) {
        emit statusMessageRequested(tr("削除しています…"));
        LocalItemDeletion::deletePathsElsewhere(paths, roots, this, finish);
        return;
    }
    finish(LocalItemDeletion::deletePaths(paths, roots));
}

void FilePanel::onEndpointOpFinished(const QString &requestId, bool ok, const QString &errorCode,
                                     const QString &message, const QString &deviceId, const QString &shareId,
                                     const QString &relativePath)
{
    Q_UNUSED(errorCode);
    Q_UNUSED(relativePath);
    if (m_inEndpointCall) {
        // The call this panel is making refused at once: its own answer.
        m_immediateAnswerId = requestId;
        if (!ok)
            QMessageBox::warning(this, tr("LAN"), message.isEmpty() ? tr("操作に失敗しました。") : message);
        return;
    }
    bool mayRefresh = true;
    if (!m_pendingRequestId.isEmpty() && m_pendingRequestId == requestId) {
        m_pendingRequestId.clear();
        if (!ok) {
            QMessageBox::warning(this, tr("LAN"), message.isEmpty() ? tr("操作に失敗しました。") : message);
            mayRefresh = false;
        }
    }
    if (!mayRefresh || !isRemoteMode() || m_remoteModel->deviceId() != deviceId)
        return;
    if (!shareId.isEmpty() && !m_remoteModel->shareId().isEmpty() && m_remoteModel->shareId() != shareId)
        return;
    scheduleRefresh();
}
