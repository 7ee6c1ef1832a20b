#include "lan/ui/RemoteFolderPickerDialog.h"

#include "app/DialogSizeHelper.h"
#include "lan/protocol/LanLogFile.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanPeerText.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace {

constexpr int RemoteFolderPickerShareRole = Qt::UserRole;
constexpr int RemoteFolderPickerPathRole = Qt::UserRole + 1;

QString remoteFolderPickerNewRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString remoteFolderPickerJoin(const QString &parent, const QString &name)
{
    return parent.isEmpty() ? name : parent + QLatin1Char('/') + name;
}

} // namespace

RemoteFolderPickerDialog::RemoteFolderPickerDialog(const QString &deviceId, const QString &initialShareId,
                                                   const QString &initialRelativePath, bool requireWritable,
                                                   RemoteFolderPickerPurpose purpose, QWidget *parent)
    : QDialog(parent)
    , m_deviceId(deviceId)
    , m_initialShareId(initialShareId)
    , m_initialRelativePath(initialRelativePath)
    , m_selectedShareId(initialShareId)
    , m_selectedRelativePath(initialRelativePath)
    , m_requireWritable(requireWritable)
    , m_purpose(purpose)
{
    setObjectName(QStringLiteral("RemoteFolderPickerDialog"));
    QString peerName = PeerRegistry::instance()->peer(deviceId).displayName.trimmed();
    if (peerName.isEmpty())
        peerName = deviceId;
    peerName = LanPeerText::clean(peerName);
    const bool collection = isPurposeCollection();
    setWindowTitle(collection ? tr("回収元フォルダを選択 — %1").arg(peerName)
                              : tr("転送先フォルダを選択 — %1").arg(peerName));

    auto *layout = new QVBoxLayout(this);
    m_introLabel = new QLabel(collection ? tr("相手PCから回収したいフォルダを選んでください。")
                                         : tr("相手PCの共有フォルダ内から転送先を選んでください。"),
                              this);
    m_introLabel->setWordWrap(true);
    layout->addWidget(m_introLabel);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setWordWrap(true);
    // Error texts may come from the peer: never taken as markup.
    m_statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_statusLabel);
    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setMinimumHeight(220);
    layout->addWidget(m_tree, 1);

    auto *row = new QHBoxLayout;
    m_reloadButton = new QPushButton(tr("再読み込み"), this);
    row->addWidget(m_reloadButton);
    row->addStretch(1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("キャンセル"));
    row->addWidget(buttons);
    layout->addLayout(row);

    connect(buttons, &QDialogButtonBox::accepted, this, &RemoteFolderPickerDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_reloadButton, &QPushButton::clicked, this, &RemoteFolderPickerDialog::onReload);
    connect(m_tree, &QTreeWidget::itemExpanded, this, &RemoteFolderPickerDialog::onItemExpanded);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { onCurrentItemChanged(current); });
    LanTransferManager *manager = LanTransferManager::instance();
    connect(manager, &LanTransferManager::browseReady, this, &RemoteFolderPickerDialog::onBrowseReady);
    connect(manager, &LanTransferManager::browseDisconnected, this, &RemoteFolderPickerDialog::onBrowseDisconnected);
    connect(manager, &LanTransferManager::shareListReceived, this, &RemoteFolderPickerDialog::onShareListReceived);
    connect(manager, &LanTransferManager::directoryListReceived, this,
            &RemoteFolderPickerDialog::onDirectoryListReceived);

    beginBrowseAndLoad();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(600, 520), QSize(420, 360));
}

RemoteFolderPickerDialog::~RemoteFolderPickerDialog()
{
    releaseBrowseSession();
}

bool RemoteFolderPickerDialog::pick(QWidget *parent, const QString &deviceId, const QString &initialShareId,
                                    const QString &initialRelativePath, bool requireWritable, QString *outShareId,
                                    QString *outRelativePath, RemoteFolderPickerPurpose purpose)
{
    RemoteFolderPickerDialog dialog(deviceId, initialShareId, initialRelativePath, requireWritable, purpose, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.m_selectedShareId.isEmpty())
        return false;
    if (outShareId)
        *outShareId = dialog.m_selectedShareId;
    if (outRelativePath)
        *outRelativePath = dialog.m_selectedRelativePath;
    return true;
}

bool RemoteFolderPickerDialog::isAcceptableListedName(const QString &name)
{
    // One segment by the LAN path rules: no "/" or "\", no "." or "..", no
    // drive or stream colon, no control characters. A name the rules refuse
    // could not be asked for again anyway.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    return LanPathSafety::isSafeFileName(name, nullptr);
}

bool RemoteFolderPickerDialog::isPurposeCollection() const
{
    return m_purpose == RemoteFolderPickerPurpose::CollectionSource;
}

QString RemoteFolderPickerDialog::displayPath() const
{
    if (m_selectedRelativePath.isEmpty())
        return m_selectedShareId;
    return m_selectedShareId + QLatin1Char('/') + m_selectedRelativePath;
}

void RemoteFolderPickerDialog::setStatus(const QString &text)
{
    m_statusLabel->setText(text);
}

void RemoteFolderPickerDialog::setBusy(bool busy)
{
    m_reloadButton->setEnabled(!busy);
}

void RemoteFolderPickerDialog::clearTree()
{
    // Every clearing forgets the outstanding folder requests with it, so a
    // late answer never refers to an item that is gone.
    m_pendingFolderRequests.clear();
    m_tree->clear();
}

void RemoteFolderPickerDialog::beginBrowseAndLoad()
{
    m_shareRequestId.clear();
    clearTree();
    setBusy(true);
    setStatus(tr("相手PCに接続しています..."));
    m_waitingForBrowse = true;
    m_browseFailed = false;
    // The picker is one holder of the peer's browse session: the session
    // stays while the picker is open and is let go when it closes.
    m_holdingBrowse = true;
    LanTransferManager::instance()->openBrowseSession(m_deviceId, this);
}

void RemoteFolderPickerDialog::releaseBrowseSession()
{
    if (!m_holdingBrowse)
        return;
    m_holdingBrowse = false;
    m_waitingForBrowse = false;
    m_browseFailed = false;
    LanTransferManager::instance()->closeBrowseSession(m_deviceId, this);
}

void RemoteFolderPickerDialog::done(int result)
{
    releaseBrowseSession();
    QDialog::done(result);
}

void RemoteFolderPickerDialog::onReload()
{
    beginBrowseAndLoad();
}

void RemoteFolderPickerDialog::requestShares()
{
    m_shareRequestId = remoteFolderPickerNewRequestId();
    LanTransferManager::instance()->requestShareList(m_deviceId, m_shareRequestId);
}

void RemoteFolderPickerDialog::onBrowseReady(const QString &deviceId)
{
    // After a failure the session may still come up (the end of a session
    // closed just before is reported as a loss while the new one connects,
    // or the manager reconnects on its own): the picker then loads as if
    // it had waited, rather than showing a failure over a working session.
    if (deviceId != m_deviceId || (!m_waitingForBrowse && !m_browseFailed))
        return;
    m_waitingForBrowse = false;
    m_browseFailed = false;
    setStatus(tr("共有フォルダを取得しています..."));
    requestShares();
}

void RemoteFolderPickerDialog::onBrowseDisconnected(const QString &deviceId, const QString &reason)
{
    if (deviceId != m_deviceId)
        return;
    m_waitingForBrowse = false;
    m_browseFailed = m_holdingBrowse;
    setBusy(false);
    m_shareRequestId.clear();
    clearTree();
    const QString trimmed = reason.trimmed();
    setStatus(trimmed.isEmpty() ? tr("相手PCに接続できませんでした。")
                                : tr("相手PCに接続できませんでした。\n%1").arg(trimmed));
}

QTreeWidgetItem *RemoteFolderPickerDialog::makeFolderItem(const QString &label, const QString &shareId,
                                                          const QString &relativePath)
{
    auto *item = new QTreeWidgetItem(QStringList{LanPeerText::clean(label)});
    item->setData(0, RemoteFolderPickerShareRole, shareId);
    item->setData(0, RemoteFolderPickerPathRole, relativePath);
    // The placeholder shows the expand indicator before anything is loaded.
    item->addChild(new QTreeWidgetItem);
    return item;
}

void RemoteFolderPickerDialog::onShareListReceived(const LanShareListResult &result)
{
    if (result.deviceId != m_deviceId)
        return;
    if (!m_shareRequestId.isEmpty() && result.requestId != m_shareRequestId)
        return;
    m_shareRequestId.clear();
    m_browseFailed = false; // the peer answered: browsing, not failed
    setBusy(false);
    clearTree();
    m_readOnlyShares.clear();
    if (!result.ok) {
        setStatus(result.errorMessage.isEmpty() ? tr("共有フォルダを取得できませんでした。") : result.errorMessage);
        return;
    }
    if (result.shares.isEmpty()) {
        setStatus(tr("共有フォルダが設定されていません。相手PCのネットワーク設定を確認してください。"));
        return;
    }
    QTreeWidgetItem *initial = nullptr;
    for (const LanShareInfo &share : result.shares) {
        if (share.id.isEmpty())
            continue; // nothing could be asked for under it
        const QString label = share.displayName.isEmpty() ? share.id : share.displayName;
        QTreeWidgetItem *item = makeFolderItem(label, share.id, QString());
        if (!share.writable)
            m_readOnlyShares.insert(share.id);
        const bool acceptable = !m_requireWritable || share.writable;
        if (!acceptable) {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setToolTip(0, tr("この共有は読み取り専用です"));
            item->setText(0, item->text(0) + tr("（読み取り専用）"));
        }
        m_tree->addTopLevelItem(item);
        if (!initial && acceptable && !m_initialShareId.isEmpty() && share.id == m_initialShareId)
            initial = item;
    }
    if (initial) {
        m_tree->setCurrentItem(initial);
        initial->setExpanded(true);
    }
    setStatus(tr("共有フォルダを選んでください"));
}

void RemoteFolderPickerDialog::onItemExpanded(QTreeWidgetItem *item)
{
    requestChildren(item);
}

void RemoteFolderPickerDialog::requestChildren(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QString shareId = item->data(0, RemoteFolderPickerShareRole).toString();
    const QString relativePath = item->data(0, RemoteFolderPickerPathRole).toString();
    if (shareId.isEmpty())
        return;
    if (item->childCount() == 1) {
        QTreeWidgetItem *only = item->child(0);
        if (!only->text(0).isEmpty())
            return; // already loaded
        delete item->takeChild(0);
    } else if (item->childCount() > 1) {
        return;
    }
    const QString requestId = remoteFolderPickerNewRequestId();
    m_pendingFolderRequests.insert(requestId, item);
    LanTransferManager::instance()->requestDirectoryList(m_deviceId, requestId, shareId, relativePath);
}

void RemoteFolderPickerDialog::onDirectoryListReceived(const LanDirectoryListResult &result)
{
    if (result.deviceId != m_deviceId)
        return;
    const auto it = m_pendingFolderRequests.find(result.requestId);
    if (it == m_pendingFolderRequests.end())
        return;
    QTreeWidgetItem *item = it.value();
    m_pendingFolderRequests.erase(it);
    qDeleteAll(item->takeChildren());
    if (!result.ok) {
        setStatus(result.errorMessage.isEmpty() ? tr("フォルダ一覧を取得できませんでした。") : result.errorMessage);
        return;
    }
    // Children are named by what this side asked for: the share and folder
    // of the item, joined with the listed name. The answer's own share id and
    // paths are not taken, so a peer cannot move the choice elsewhere.
    const QString shareId = item->data(0, RemoteFolderPickerShareRole).toString();
    const QString parentPath = item->data(0, RemoteFolderPickerPathRole).toString();
    for (const RemoteFileEntry &entry : result.entries) {
        if (entry.type != RemoteEntryType::Directory && entry.type != RemoteEntryType::Share)
            continue;
        const QString childPath = remoteFolderPickerJoin(parentPath, entry.name);
        const bool pathAgrees = entry.relativePath.isEmpty()
                                || LanPathSafety::toProtocolPath(entry.relativePath) == childPath;
        if (!isAcceptableListedName(entry.name) || !pathAgrees) {
            LanTransferManager::instance()->appendUserLog(
                QStringLiteral("[LAN] Dropped unsafe listed entry device=%1 share=%2 folder=%3 name=%4 path=%5")
                    .arg(LanLogFile::escapeControlCharacters(m_deviceId),
                         LanLogFile::escapeControlCharacters(shareId),
                         LanLogFile::escapeControlCharacters(parentPath),
                         LanLogFile::escapeControlCharacters(entry.name),
                         LanLogFile::escapeControlCharacters(entry.relativePath)));
            continue;
        }
        item->addChild(makeFolderItem(entry.name, shareId, childPath));
    }
}

void RemoteFolderPickerDialog::onCurrentItemChanged(QTreeWidgetItem *item)
{
    if (!item)
        return;
    m_selectedShareId = item->data(0, RemoteFolderPickerShareRole).toString();
    m_selectedRelativePath = item->data(0, RemoteFolderPickerPathRole).toString();
}

bool RemoteFolderPickerDialog::isSelectionReadOnly() const
{
    if (!m_requireWritable)
        return false;
    // A share known to be read-only is refused even when nothing is current
    // (the tree was cleared, or OK came before the list).
    if (m_readOnlyShares.contains(m_selectedShareId))
        return true;
    for (QTreeWidgetItem *item = m_tree->currentItem(); item; item = item->parent()) {
        if (!(item->flags() & Qt::ItemIsEnabled))
            return true;
    }
    return false;
}

void RemoteFolderPickerDialog::tryAccept()
{
    if (m_selectedShareId.isEmpty()) {
        if (isPurposeCollection())
            QMessageBox::information(this, tr("LAN差分回収"), tr("回収元フォルダを指定してください。"));
        else
            QMessageBox::information(this, tr("振り分け"), tr("転送先フォルダを指定してください。"));
        return;
    }
    if (isSelectionReadOnly()) {
        QMessageBox::information(this, tr("LAN"), tr("この共有は読み取り専用です"));
        return;
    }
    accept();
}

void RemoteFolderPickerDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_sizeAdjusted) {
        m_sizeAdjusted = true;
        DialogSizeHelper::ensureContentFitsOnce(this);
    }
}
