// LAN remote mode of a file panel: a paired peer's shares and folders shown
// in the panel's item views through its RemoteFileModel, listed through the
// LAN manager's browse session, with the panel's own back/forward history.
#include "panels/FilePanel.h"

#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/protocol/RemoteListingFilter.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanPeerText.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/LocalFolderModel.h"
#include "panels/PanelListView.h"
#include "panels/PanelTreeView.h"

#include <QDebug>
#include <QMessageBox>
#include <QTimer>
#include <QUuid>

namespace {

constexpr int kFilePanelRemoteListingTimeoutMs = 15000;

// Peer names go into the title and the log as plain text.
QString filePanelRemotePeerName(const QString &deviceId)
{
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    QString name = lanPeerDisplayName(peer);
    if (name.isEmpty())
        name = deviceId;
    return LanPeerText::clean(name);
}

} // namespace

void FilePanel::connectRemoteMode()
{
    m_remoteListingTimer->setInterval(kFilePanelRemoteListingTimeoutMs);
    connect(m_remoteListingTimer, &QTimer::timeout, this, &FilePanel::onRemoteListingTimeout);
    LanTransferManager *manager = LanTransferManager::instance();
    connect(manager, &LanTransferManager::browsePhaseChanged, this, &FilePanel::onBrowsePhaseChanged);
    connect(manager, &LanTransferManager::browseReady, this, &FilePanel::onBrowseReady);
    connect(manager, &LanTransferManager::browseDisconnected, this, &FilePanel::onBrowseDisconnected);
    connect(manager, &LanTransferManager::shareListReceived, this, &FilePanel::onShareListReceived);
    connect(manager, &LanTransferManager::directoryListReceived, this, &FilePanel::onDirectoryListReceived);
}

void FilePanel::setRemoteListingTimeoutForTesting(int milliseconds)
{
    m_remoteListingTimer->setInterval(milliseconds > 0 ? milliseconds : kFilePanelRemoteListingTimeoutMs);
}

QString FilePanel::remoteDeviceId() const
{
    return m_remoteModel ? m_remoteModel->deviceId() : QString();
}

QString FilePanel::remoteShareId() const
{
    return m_remoteModel ? m_remoteModel->shareId() : QString();
}

void FilePanel::holdBrowseSession(const QString &deviceId)
{
    LanTransferManager *manager = LanTransferManager::instance();
    if (!m_heldBrowseDevice.isEmpty() && m_heldBrowseDevice != deviceId)
        manager->closeBrowseSession(m_heldBrowseDevice, this);
    m_heldBrowseDevice = deviceId;
    if (!deviceId.isEmpty())
        manager->openBrowseSession(deviceId, this);
}

void FilePanel::releaseBrowseSession()
{
    if (m_heldBrowseDevice.isEmpty())
        return;
    const QString device = m_heldBrowseDevice;
    m_heldBrowseDevice.clear();
    LanTransferManager::instance()->closeBrowseSession(device, this);
}

void FilePanel::applyRemoteModelToViews()
{
    if (!m_remoteModel)
        return;
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_detailsView),
                                    static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_listView)}) {
        if (view->model() != m_remoteModel) {
            view->setModel(m_remoteModel);
            connectSelectionModel(view);
        }
        view->setRootIndex(QModelIndex());
    }
    // The page of the current view mode shows the peer, so the view the
    // commands read is the one the user sees.
    showItemViewOfMode();
}

void FilePanel::openLanPeer(const QString &deviceId)
{
    if (!m_remoteModel || deviceId.isEmpty())
        return;
    const QString name = filePanelRemotePeerName(deviceId);
    const QString title = tr("[LAN] %1").arg(name);
    if (isRemoteMode() && m_remoteModel->deviceId() == deviceId) {
        setPanelTitle(title);
        emit panelActivated(this);
        holdBrowseSession(deviceId);
        return;
    }
    if (!isRemoteMode())
        m_titleBeforeRemote = m_title;
    m_remoteListingTimer->stop();
    m_remoteListingRequestId.clear();
    m_remoteModel->setPeer(deviceId, name);
    m_remoteHistory.clear();
    m_remoteHistoryIndex = -1;
    m_remoteShareNames.clear();
    applyRemoteModelToViews();
    setPanelTitle(title);
    m_remoteModel->setStatus(RemoteFileModel::Connecting, tr("接続中..."));
    updateToolbarState();
    emitStatusInfoChanged();
    emit panelActivated(this);
    emit currentPathChanged(currentPath());
    // Switching peers lets go of the previous one's session here.
    holdBrowseSession(deviceId);
}

void FilePanel::requestRemoteListing(bool pushHistory)
{
    if (!m_remoteModel)
        return;
    m_remoteListingRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool shareShown = !m_remoteModel->shareId().isEmpty();
    m_remoteModel->setStatus(RemoteFileModel::Loading,
                             shareShown ? tr("読み込み中...") : tr("共有フォルダを取得中..."));
    m_remoteListingTimer->start();
    if (pushHistory && !m_replayingRemoteHistory) {
        while (m_remoteHistory.size() > m_remoteHistoryIndex + 1)
            m_remoteHistory.removeLast();
        m_remoteHistory.append(RemoteHistoryEntry{m_remoteModel->shareId(), m_remoteModel->path()});
        m_remoteHistoryIndex = int(m_remoteHistory.size()) - 1;
    }
    LanTransferManager *manager = LanTransferManager::instance();
    // The request id is stored before the call: an answer the manager gives
    // from the event loop must find it.
    const QString requestId = m_remoteListingRequestId;
    if (!shareShown)
        manager->requestShareList(m_remoteModel->deviceId(), requestId);
    else
        manager->requestDirectoryList(m_remoteModel->deviceId(), requestId, m_remoteModel->shareId(),
                                      m_remoteModel->path());
    updateToolbarState();
    emitStatusInfoChanged();
}

void FilePanel::enterRemoteShare(const QString &shareId, const QString &shareName, bool writable)
{
    m_remoteShareNames.insert(shareId, shareName);
    m_remoteModel->setLocation(shareId, shareName, QString(), writable);
    requestRemoteListing(true);
}

void FilePanel::leaveRemoteMode()
{
    if (!isRemoteMode())
        return;
    m_remoteListingTimer->stop();
    m_remoteListingRequestId.clear();
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_detailsView),
                                    static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_listView)}) {
        view->setModel(m_fsModel);
        connectSelectionModel(view);
    }
    const QModelIndex root = m_fsModel->index(m_navigation->currentPath());
    m_detailsView->setRootIndex(root);
    m_iconView->setRootIndex(root);
    m_listView->setRootIndex(root);
    m_remoteHistory.clear();
    m_remoteHistoryIndex = -1;
    releaseBrowseSession();
    // Every panel gets back the title it had before it showed the peer.
    if (m_mainPanel && m_titleBeforeRemote.isEmpty())
        m_titleBeforeRemote = tr("メインパネル");
    setPanelTitle(m_titleBeforeRemote);
    m_titleBeforeRemote.clear();
}

void FilePanel::goBackRemote()
{
    if (m_remoteHistoryIndex <= 0)
        return;
    --m_remoteHistoryIndex;
    replayRemoteHistoryEntry();
}

void FilePanel::goForwardRemote()
{
    if (m_remoteHistoryIndex < 0 || m_remoteHistoryIndex + 1 >= m_remoteHistory.size())
        return;
    ++m_remoteHistoryIndex;
    replayRemoteHistoryEntry();
}

void FilePanel::replayRemoteHistoryEntry()
{
    const RemoteHistoryEntry entry = m_remoteHistory.at(m_remoteHistoryIndex);
    if (entry.shareId.isEmpty()) {
        m_remoteModel->setLocation(QString(), QString(), QString(), false);
    } else {
        const QString name = m_remoteShareNames.value(entry.shareId, entry.shareId);
        const bool writable = entry.shareId == m_remoteModel->shareId() && m_remoteModel->writable();
        m_remoteModel->setLocation(entry.shareId, name, entry.relativePath, writable);
    }
    m_replayingRemoteHistory = true;
    requestRemoteListing(false);
    m_replayingRemoteHistory = false;
    emit currentPathChanged(currentPath());
}

void FilePanel::goUpRemote()
{
    if (!m_remoteModel->shareId().isEmpty()) {
        const QString relative = m_remoteModel->path();
        if (relative.isEmpty()) {
            m_remoteModel->setLocation(QString(), QString(), QString(), false);
        } else {
            const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash < 0 ? QString() : relative.left(slash);
            m_remoteModel->setLocation(m_remoteModel->shareId(), m_remoteModel->shareName(), parent,
                                       m_remoteModel->writable());
        }
    } else {
        // Already at the share list: list it again.
        m_remoteModel->setLocation(QString(), QString(), QString(), false);
    }
    requestRemoteListing(true);
    emit currentPathChanged(currentPath());
}

void FilePanel::activateRemoteIndex(const QModelIndex &index)
{
    // Only a listing has rows to open; a state (loading, failed) has none.
    if (m_remoteModel->status() != RemoteFileModel::Ready)
        return;
    const RemoteFileEntry entry = m_remoteModel->entryAt(index.row());
    if (entry.type == RemoteEntryType::Share) {
        if (!entry.shareId.isEmpty())
            enterRemoteShare(entry.shareId, entry.name, entry.writable);
        return;
    }
    if (entry.type == RemoteEntryType::Directory) {
        if (!entry.readable)
            return;
        m_remoteModel->setLocation(m_remoteModel->shareId(), m_remoteModel->shareName(), entry.relativePath,
                                   m_remoteModel->writable());
        requestRemoteListing(true);
        emit currentPathChanged(currentPath());
        return;
    }
    QMessageBox::information(this, tr("LAN"), tr("リモートのファイルは、ローカルへコピーしてから開いてください。"));
}

void FilePanel::onViewBackgroundActivated()
{
    if (!isRemoteMode())
        return;
    emit panelActivated(this);
    // A failed listing (offline, no answer, refused...) shows its state in
    // place of rows; a double click there tries again.
    const int status = m_remoteModel->status();
    if (status >= RemoteFileModel::Offline && status <= RemoteFileModel::Failed)
        reconnectRemote();
}

void FilePanel::reconnectRemote()
{
    if (!isRemoteMode())
        return;
    m_remoteModel->setStatus(RemoteFileModel::Connecting, tr("接続中..."));
    updateToolbarState();
    emitStatusInfoChanged();
    holdBrowseSession(m_remoteModel->deviceId());
}

void FilePanel::onRemoteListingTimeout()
{
    if (!isRemoteMode())
        return;
    const QString text = tr("接続先から応答がありません。右クリックから再試行できます。");
    m_remoteModel->setStatus(RemoteFileModel::NoResponse, text);
    if (m_remoteModel->shareId().isEmpty()) {
        QString name = m_remoteModel->deviceName().trimmed();
        if (name.isEmpty())
            name = m_remoteModel->deviceId();
        LanTransferManager::instance()->appendUserLog(
            tr("共有フォルダの確認に失敗しました: %1 — %2").arg(LanPeerText::clean(name), text));
    }
    updateToolbarState();
    emitStatusInfoChanged();
}

void FilePanel::onBrowsePhaseChanged(const QString &deviceId, const QString &phase)
{
    if (!isRemoteMode())
        return;
    if (!deviceId.isEmpty() && deviceId != m_remoteModel->deviceId())
        return;
    const int status = m_remoteModel->status();
    if (status != RemoteFileModel::Loading && status != RemoteFileModel::Ready
        && status != RemoteFileModel::NoShares) {
        if (phase == QLatin1String("connecting"))
            m_remoteModel->setStatus(RemoteFileModel::Connecting, tr("接続中..."));
        else if (phase == QLatin1String("authenticating"))
            m_remoteModel->setStatus(RemoteFileModel::Authenticating, tr("認証中..."));
        else if (phase == QLatin1String("authenticated"))
            m_remoteModel->setStatus(RemoteFileModel::Authenticating, tr("共有フォルダを取得中..."));
    }
    updateToolbarState();
}

void FilePanel::onBrowseReady(const QString &deviceId)
{
    if (!isRemoteMode() || deviceId != m_remoteModel->deviceId())
        return;
    const int status = m_remoteModel->status();
    if (status == RemoteFileModel::Loading)
        return;
    if (status == RemoteFileModel::Ready && !m_remoteModel->shareId().isEmpty())
        return;
    requestRemoteListing(m_remoteHistory.isEmpty());
}

void FilePanel::onBrowseDisconnected(const QString &deviceId, const QString &reason)
{
    if (!isRemoteMode() || deviceId != m_remoteModel->deviceId())
        return;
    const int previous = m_remoteModel->status();
    const QString text = reason.isEmpty() ? tr("オフライン") : LanPeerText::clean(reason);
    RemoteFileModel::Status status = RemoteFileModel::Offline;
    if (reason.contains(QStringLiteral("認証")) || reason.contains(QStringLiteral("ペアリング"))
        || reason.contains(QStringLiteral("信頼")))
        status = RemoteFileModel::AuthFailed;
    else if (reason.contains(QStringLiteral("互換")))
        status = RemoteFileModel::Incompatible;
    if (m_remoteModel->shareId().isEmpty() || previous == RemoteFileModel::Connecting
        || previous == RemoteFileModel::Authenticating) {
        QString name = m_remoteModel->deviceName().trimmed();
        if (name.isEmpty())
            name = deviceId;
        LanTransferManager::instance()->appendUserLog(
            tr("共有フォルダの確認に失敗しました: %1 — %2").arg(LanPeerText::clean(name), text));
    }
    m_remoteModel->setStatus(status, text);
    updateToolbarState();
    emitStatusInfoChanged();
}

void FilePanel::onShareListReceived(const LanShareListResult &result)
{
    if (!isRemoteMode() || result.deviceId != m_remoteModel->deviceId()
        || result.requestId != m_remoteListingRequestId || m_remoteListingRequestId.isEmpty())
        return;
    m_remoteListingTimer->stop();
    if (result.ok) {
        QList<LanShareInfo> shares;
        for (const LanShareInfo &share : result.shares) {
            if (share.id.isEmpty())
                continue;
            shares.append(share);
            m_remoteShareNames.insert(share.id, share.displayName);
        }
        m_remoteModel->setShares(shares);
    } else {
        RemoteFileModel::Status status = RemoteFileModel::Failed;
        const QString &code = result.errorCode;
        if (code == QLatin1String("timeout") || code == QLatin1String("disconnected"))
            status = RemoteFileModel::NoResponse;
        else if (code == QLatin1String("not_paired") || code == QLatin1String("auth_failed")
                 || code == QLatin1String("secret_mismatch"))
            status = RemoteFileModel::AuthFailed;
        else if (code == QLatin1String("protocol_mismatch"))
            status = RemoteFileModel::Incompatible;
        const QString text = result.errorMessage.isEmpty() ? LanProtocol::userErrorMessage(code)
                                                           : LanPeerText::clean(result.errorMessage);
        m_remoteModel->setStatus(status, text);
    }
    updateToolbarState();
    emitStatusInfoChanged();
    emit currentPathChanged(currentPath());
}

void FilePanel::onDirectoryListReceived(const LanDirectoryListResult &result)
{
    if (!isRemoteMode() || result.deviceId != m_remoteModel->deviceId()
        || result.requestId != m_remoteListingRequestId || m_remoteListingRequestId.isEmpty())
        return;
    m_remoteListingTimer->stop();
    if (!result.ok) {
        const QString text = result.errorMessage.isEmpty() ? LanProtocol::userErrorMessage(result.errorCode)
                                                           : LanPeerText::clean(result.errorMessage);
        m_remoteModel->setStatus(RemoteFileModel::Failed, text);
        updateToolbarState();
        emitStatusInfoChanged();
        return;
    }
    QStringList dropped;
    const QList<RemoteFileEntry> entries =
        RemoteListingFilter::safeEntries(result.shareId, result.relativePath, result.entries, &dropped);
    for (const QString &reason : std::as_const(dropped))
        qWarning().noquote() << QStringLiteral("[LAN] listing entry dropped from %1: %2")
                                    .arg(LanPeerText::clean(result.deviceId), reason);
    m_remoteModel->setLocation(result.shareId, m_remoteModel->shareName(), result.relativePath, result.writable);
    m_remoteModel->setFreeBytes(result.freeBytes);
    m_remoteModel->setEntries(entries);
    updateToolbarState();
    emit currentPathChanged(currentPath());
    emitStatusInfoChanged();
}
