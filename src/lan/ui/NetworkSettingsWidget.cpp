#include "lan/ui/NetworkSettingsWidget.h"

#include "app/FlowLayout.h"
#include "app/MessageBoxHelper.h"
#include "app/SafeFileDialog.h"
#include "lan/protocol/LanActivityLog.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/LanTransferHistory.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanDiscoveryProtocol.h"
#include "lan/service/LanDiscoverySelection.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanDeviceDiscoveryDialog.h"
#include "lan/ui/LanPeerEditDialog.h"
#include "lan/ui/LanPeerText.h"
#include "lan/ui/LanShareEditDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

QLabel *networkPageNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty("role", QStringLiteral("secondary"));
    return label;
}

QTableWidget *networkPageTable(const QStringList &headers, QWidget *parent)
{
    auto *table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTextElideMode(Qt::ElideRight);
    table->verticalHeader()->setVisible(false);
    table->setMinimumHeight(110);
    return table;
}

QPushButton *networkPageButton(FlowLayout *row, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    row->addWidget(button);
    return button;
}

} // namespace

NetworkSettingsWidget::NetworkSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NetworkSettingsWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *group = new QGroupBox(tr("LAN転送"), this);
    auto *form = new QFormLayout(group);
    m_enabled = new QCheckBox(tr("LAN転送を有効にする"), group);
    form->addRow(m_enabled);
    m_discovery = new QCheckBox(tr("このPCをほかのデバイスの検索結果に表示する"), group);
    m_discovery->setToolTip(tr("オンにすると、同じLAN上のPelmora対応デバイスからこのPCを検索できます。\nペアリングされていない相手には、デバイス名と接続に必要な最低限の情報だけを返します。"));
    form->addRow(m_discovery);
    m_notify = new QCheckBox(tr("相手PCから操作されたとき通知する"), group);
    m_notify->setToolTip(tr("信頼済みPCからのファイル変更操作を、確認ダイアログではなく小さな通知で表示します。既定はオンです。"));
    form->addRow(m_notify);
    m_deviceName = new QLineEdit(group);
    form->addRow(tr("デバイス名"), m_deviceName);
    m_port = new QSpinBox(group);
    m_port->setRange(1, 65535);
    m_port->setValue(LanSettings::DefaultPort);
    form->addRow(tr("ポート"), m_port);
    auto *folderRow = new QWidget(group);
    auto *folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    m_receiveFolder = new QLineEdit(folderRow);
    m_browse = new QPushButton(tr("参照..."), folderRow);
    folderLayout->addWidget(m_receiveFolder, 1);
    folderLayout->addWidget(m_browse);
    form->addRow(tr("受信先"), folderRow);
    m_verifyHash = new QCheckBox(tr("受信ファイルをSHA-256で検証する（大きいファイルでは時間がかかります）"), group);
    form->addRow(m_verifyHash);
    layout->addWidget(group);

    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText); // carries the server's error text
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_intro = new QLabel(tr("同一LAN上の Pelmora 同士でファイルをやり取りします。OS の共有フォルダーではありません。\n利用するにはファイアウォールで Pelmora の受信（TCP）を許可してください。\nデバイス検索を有効にしたPCは、プライベートネットワークで Pelmora の UDP 受信も許可してください。"),
                         this);
    m_intro->setWordWrap(true);
    layout->addWidget(m_intro);

    auto *peersGroup = new QGroupBox(tr("信頼済み端末"), this);
    auto *peersLayout = new QVBoxLayout(peersGroup);
    peersLayout->addWidget(networkPageNote(
        tr("初回は［デバイスを検索］で同じLANの端末を選ぶか、［追加（IP指定）］でIPアドレスを入力します。どちらも両PCで確認コードを許可してから信頼関係になります。\n接続操作はどちらか片方のPCから行ってください。相手PCからもう一度LAN接続する必要はありません。\n2回目以降はサイドバーの「LANデバイス」から接続します。\n「次回から自動接続」は起動時にオンライン確認するだけで、勝手にファイルは送りません。"),
        peersGroup));
    m_peers = networkPageTable({tr("名前"), tr("状態"), tr("自動接続"), tr("接続先")}, peersGroup);
    m_peers->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    peersLayout->addWidget(m_peers, 1);
    auto *peerButtons = new FlowLayout(0);
    QPushButton *search = networkPageButton(peerButtons, tr("デバイスを検索"), peersGroup);
    QPushButton *add = networkPageButton(peerButtons, tr("追加（IP指定）"), peersGroup);
    QPushButton *edit = networkPageButton(peerButtons, tr("編集"), peersGroup);
    QPushButton *remove = networkPageButton(peerButtons, tr("削除"), peersGroup);
    QPushButton *repair = networkPageButton(peerButtons, tr("再ペアリング"), peersGroup);
    QPushButton *test = networkPageButton(peerButtons, tr("接続テスト"), peersGroup);
    QPushButton *removeAll = networkPageButton(peerButtons, tr("すべて解除"), peersGroup);
    peersLayout->addLayout(peerButtons);
    layout->addWidget(peersGroup, 1);

    auto *sharesGroup = new QGroupBox(tr("共有フォルダ"), this);
    auto *sharesLayout = new QVBoxLayout(sharesGroup);
    sharesLayout->addWidget(networkPageNote(
        tr("ここで指定したフォルダだけ、信頼済みの Pelmora から参照できます。\n相手には共有名（例: Videos）だけが見え、/home/user/Videos のような実パスは送りません。初期状態では公開しません。"),
        sharesGroup));
    m_shares = networkPageTable({tr("共有名"), tr("フォルダー"), tr("権限")}, sharesGroup);
    sharesLayout->addWidget(m_shares, 1);
    auto *shareButtons = new FlowLayout(0);
    QPushButton *addShareButton = networkPageButton(shareButtons, tr("追加"), sharesGroup);
    QPushButton *editShareButton = networkPageButton(shareButtons, tr("編集"), sharesGroup);
    QPushButton *removeShareButton = networkPageButton(shareButtons, tr("削除"), sharesGroup);
    sharesLayout->addLayout(shareButtons);
    layout->addWidget(sharesGroup, 1);

    auto *activityGroup = new QGroupBox(tr("LANアクティビティ"), this);
    auto *activityLayout = new QVBoxLayout(activityGroup);
    activityLayout->addWidget(networkPageNote(
        tr("信頼済みPCからのファイル操作履歴です。認証失敗などはセキュリティログに記録されます。\n通知をオフにしても履歴は残ります。"),
        activityGroup));
    m_activity = new QPlainTextEdit(activityGroup);
    m_activity->setReadOnly(true);
    m_activity->setMaximumHeight(140);
    m_activity->setLineWrapMode(QPlainTextEdit::NoWrap);
    activityLayout->addWidget(m_activity);
    auto *refresh = new QPushButton(tr("履歴を更新"), activityGroup);
    activityLayout->addWidget(refresh, 0, Qt::AlignLeft);
    layout->addWidget(activityGroup);

    auto *historyGroup = new QGroupBox(tr("転送履歴"), this);
    auto *historyLayout = new QVBoxLayout(historyGroup);
    historyLayout->addWidget(networkPageNote(
        tr("LAN転送の完了結果です。相手PCの進捗ウィンドウを閉じたあとも、ここから結果を確認できます。"), historyGroup));
    m_history = new QPlainTextEdit(historyGroup);
    m_history->setReadOnly(true);
    m_history->setMaximumHeight(140);
    m_history->setLineWrapMode(QPlainTextEdit::NoWrap);
    historyLayout->addWidget(m_history);
    layout->addWidget(historyGroup);

    connect(m_browse, &QPushButton::clicked, this, &NetworkSettingsWidget::chooseReceiveFolder);
    connect(search, &QPushButton::clicked, this, &NetworkSettingsWidget::searchDevices);
    connect(add, &QPushButton::clicked, this, &NetworkSettingsWidget::addPeer);
    connect(edit, &QPushButton::clicked, this, &NetworkSettingsWidget::editSelectedPeer);
    connect(remove, &QPushButton::clicked, this, &NetworkSettingsWidget::removeSelectedPeer);
    connect(repair, &QPushButton::clicked, this, &NetworkSettingsWidget::repairSelectedPeer);
    connect(test, &QPushButton::clicked, this, &NetworkSettingsWidget::testSelectedPeer);
    connect(removeAll, &QPushButton::clicked, this, &NetworkSettingsWidget::removeAllPeers);
    connect(addShareButton, &QPushButton::clicked, this, &NetworkSettingsWidget::addShare);
    connect(editShareButton, &QPushButton::clicked, this, &NetworkSettingsWidget::editSelectedShare);
    connect(removeShareButton, &QPushButton::clicked, this, &NetworkSettingsWidget::removeSelectedShare);
    connect(refresh, &QPushButton::clicked, this, [this]() {
        refreshActivityLog();
        refreshTransferHistory();
    });
    LanTransferManager *manager = LanTransferManager::instance();
    connect(manager, &LanTransferManager::peersChanged, this, &NetworkSettingsWidget::refreshPeerList);
    connect(LanShareRegistry::instance(), &LanShareRegistry::sharesChanged, this,
            &NetworkSettingsWidget::refreshShareList);
    connect(manager, &LanTransferManager::connectionTestFinished, this, &NetworkSettingsWidget::showConnectionTest);
    connect(manager, &LanTransferManager::serverStateChanged, this, &NetworkSettingsWidget::showServerState);
    reloadFromStore();
}

void NetworkSettingsWidget::reloadFromStore()
{
    m_enabled->setChecked(LanSettings::isEnabled());
    m_discovery->setChecked(LanSettings::discoveryEnabled());
    m_notify->setChecked(LanSettings::notifyRemoteActivity());
    m_deviceName->setText(LanSettings::deviceName());
    m_port->setValue(LanSettings::port());
    m_receiveFolder->setText(LanSettings::lastReceiveDirectory());
    m_verifyHash->setChecked(LanSettings::verifyHash());
    refreshPeerList();
    refreshShareList();
    refreshActivityLog();
    refreshTransferHistory();
    LanTransferManager *manager = LanTransferManager::instance();
    if (manager->isListening())
        m_status->setText(tr("LAN転送: 有効（待ち受けポート %1）").arg(manager->listenPort()));
    else
        m_status->setText(LanSettings::isEnabled() ? tr("LAN転送: 有効（待ち受け準備中）") : tr("LAN転送: 無効"));
}

void NetworkSettingsWidget::applyToStore()
{
    LanSettings::setEnabled(m_enabled->isChecked());
    LanSettings::setDiscoveryEnabled(m_discovery->isChecked());
    LanSettings::setNotifyRemoteActivity(m_notify->isChecked());
    LanSettings::setDeviceName(m_deviceName->text());
    LanSettings::setPort(quint16(m_port->value()));
    LanSettings::setLastReceiveDirectory(m_receiveFolder->text());
    LanSettings::setVerifyHash(m_verifyHash->isChecked());
    emit settingsChanged();
}

QString NetworkSettingsWidget::availabilityLabel(int availability)
{
    switch (availability) {
    case 1:
        return tr("接続済み");
    case 2:
        return tr("切断");
    case 3:
        return tr("要再ペアリング");
    case 4:
        return tr("接続中");
    case 5:
        return tr("再接続中");
    case 6:
        return tr("接続失敗");
    default:
        return tr("未接続");
    }
}

void NetworkSettingsWidget::showBox(int icon, const QString &title, const QString &text)
{
    // Message texts may carry a peer's words: never read as markup.
    QMessageBox box(QMessageBox::Icon(icon), title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    MessageBoxHelper::applyButtonLabels(&box);
    box.exec();
}

void NetworkSettingsWidget::showServerState(bool listening, quint16 port, const QString &error)
{
    if (listening)
        m_status->setText(tr("LAN転送: 有効（待ち受けポート %1）").arg(port));
    else if (error.isEmpty())
        m_status->setText(tr("LAN転送: 無効"));
    else
        m_status->setText(tr("LAN転送: 待ち受けに失敗しました。%1\nファイアウォールで Pelmora を許可してください。")
                              .arg(LanPeerText::clean(error)));
}

void NetworkSettingsWidget::showConnectionTest(const QString &deviceId, bool success, const QString &message)
{
    Q_UNUSED(deviceId);
    if (success) {
        showBox(QMessageBox::Information, tr("接続テスト"), LanPeerText::clean(message));
        return;
    }
    showBox(QMessageBox::Warning, tr("接続テスト"),
            message.isEmpty() ? tr("接続できませんでした。オフラインか、IPが変わっている可能性があります。")
                              : LanPeerText::clean(message));
}

void NetworkSettingsWidget::chooseReceiveFolder()
{
    const QString folder = SafeFileDialog::getExistingDirectory(this, tr("受信先フォルダー"), m_receiveFolder->text(),
                                                                QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty())
        m_receiveFolder->setText(folder);
}

QString NetworkSettingsWidget::selectedPeerId() const
{
    const int row = m_peers->currentRow();
    if (row < 0)
        return QString();
    const QTableWidgetItem *item = m_peers->item(row, 0);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString NetworkSettingsWidget::selectedShareId() const
{
    const int row = m_shares->currentRow();
    if (row < 0)
        return QString();
    const QTableWidgetItem *item = m_shares->item(row, 0);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void NetworkSettingsWidget::searchDevices()
{
    LanDeviceDiscoveryDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const LanDiscoverySelection selection = selectionForDiscoveredDevice(dialog.selectedDevice());
    LanTransferManager *manager = LanTransferManager::instance();
    if (selection.kind == LanDiscoverySelection::PairNew) {
        const QString line = QStringLiteral("[LAN][Discovery] pairing selected device=%1 address=%2")
                                 .arg(selection.deviceId, LanPeerAddress::text(selection.address));
        LanDiscoveryProtocol::logLanDiscovery(line);
        manager->appendUserLog(line);
        // A pairing with its confirmation code is what creates trust.
        manager->connectAndPair(selection.address, selection.port);
    } else if (selection.kind == LanDiscoverySelection::ConnectPaired) {
        const QString line = QStringLiteral("[LAN][Discovery] connect selected device=%1 address=%2")
                                 .arg(selection.deviceId, LanPeerAddress::text(selection.address));
        LanDiscoveryProtocol::logLanDiscovery(line);
        manager->appendUserLog(line);
        // Anyone can answer a search with a paired device's id: the address
        // is stored only after it authenticated as that device.
        manager->probeCandidateAddress(selection.deviceId, selection.address, selection.port);
    }
}

void NetworkSettingsWidget::addPeer()
{
    LanConnectDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || dialog.host().isEmpty())
        return;
    LanTransferManager::instance()->connectAndPair(dialog.host(), dialog.port());
}

void NetworkSettingsWidget::editSelectedPeer()
{
    const QString deviceId = selectedPeerId();
    if (deviceId.isEmpty())
        return;
    LanPeerEditDialog dialog(this);
    dialog.setPeer(PeerRegistry::instance()->peer(deviceId));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const LanPeerInfo edited = dialog.peer();
    QByteArray secret;
    if (LanSecretStore::loadSecret(edited.deviceId, &secret) && !secret.isEmpty())
        LanSecretStore::saveSecret(edited.deviceId, secret, !edited.sessionOnly);
    secret.fill('\0');
    LanTransferManager::instance()->updatePeer(edited);
}

void NetworkSettingsWidget::removeSelectedPeer()
{
    const QString deviceId = selectedPeerId();
    if (deviceId.isEmpty())
        return;
    if (MessageBoxHelper::question(this, tr("信頼関係の削除"),
                                   tr("この端末との信頼関係を削除しますか？次回接続時は再ペアリングが必要です。"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    LanTransferManager::instance()->removePeer(deviceId);
}

void NetworkSettingsWidget::repairSelectedPeer()
{
    const QString deviceId = selectedPeerId();
    if (deviceId.isEmpty()) {
        showBox(QMessageBox::Information, tr("再ペアリング"),
                tr("再ペアリングする端末を選んでください。まだ登録していない相手は［デバイスを検索］または［追加（IP指定）］を使います。"));
        return;
    }
    LanConnectDialog dialog(this);
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    if (!peer.lastKnownAddress.isEmpty()) {
        dialog.setHost(peer.lastKnownAddress);
        dialog.setPort(peer.port);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.host().isEmpty())
        return;
    LanTransferManager *manager = LanTransferManager::instance();
    manager->removePeer(deviceId);
    manager->connectAndPair(dialog.host(), dialog.port());
}

void NetworkSettingsWidget::testSelectedPeer()
{
    const QString deviceId = selectedPeerId();
    if (!deviceId.isEmpty())
        LanTransferManager::instance()->testConnection(deviceId);
}

void NetworkSettingsWidget::removeAllPeers()
{
    if (MessageBoxHelper::question(this, tr("すべての信頼を解除"),
                                   tr("信頼済み端末をすべて削除します。シークレットも削除され、次回は再ペアリングが必要です。"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    LanTransferManager::instance()->removeAllPeers();
}

void NetworkSettingsWidget::saveShare(const LanShare &share)
{
    QString error;
    if (!LanShareRegistry::instance()->upsert(share, &error))
        showBox(QMessageBox::Warning, tr("共有フォルダ"), error);
}

void NetworkSettingsWidget::addShare()
{
    LanShareEditDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    saveShare(dialog.share());
}

void NetworkSettingsWidget::editSelectedShare()
{
    const QString id = selectedShareId();
    if (id.isEmpty())
        return;
    const LanShare share = LanShareRegistry::instance()->share(id);
    if (share.id.isEmpty())
        return;
    LanShareEditDialog dialog(this);
    dialog.setShare(share);
    if (dialog.exec() != QDialog::Accepted)
        return;
    saveShare(dialog.share());
}

void NetworkSettingsWidget::removeSelectedShare()
{
    const QString id = selectedShareId();
    if (id.isEmpty())
        return;
    if (MessageBoxHelper::question(this, tr("共有フォルダ"), tr("共有設定だけを削除します。フォルダー自体は削除しません。"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString error;
    if (!LanShareRegistry::instance()->remove(id, &error))
        showBox(QMessageBox::Warning, tr("共有フォルダ"), error.isEmpty() ? tr("削除できませんでした。") : error);
}

void NetworkSettingsWidget::refreshPeerList()
{
    const QString keep = selectedPeerId();
    const QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    m_peers->setRowCount(int(peers.size()));
    int keepRow = -1;
    for (int i = 0; i < peers.size(); ++i) {
        const LanPeerInfo &peer = peers.at(i);
        const QString name = LanPeerText::clean(peer.displayName.isEmpty() ? peer.deviceId : peer.displayName);
        auto *nameItem = new QTableWidgetItem(name);
        nameItem->setData(Qt::UserRole, peer.deviceId);
        nameItem->setToolTip(LanPeerText::toolTip(name));
        m_peers->setItem(i, 0, nameItem);
        QString state = availabilityLabel(int(peer.availability));
        if (peer.sessionOnly)
            state += tr("（終了まで）");
        m_peers->setItem(i, 1, new QTableWidgetItem(state));
        m_peers->setItem(i, 2, new QTableWidgetItem(peer.autoConnect ? tr("ON") : tr("OFF")));
        // A PC without a known address shows its port alone.
        const QString address = peer.lastKnownAddress.trimmed().isEmpty()
            ? QStringLiteral(":%1").arg(peer.port)
            : LanPeerText::clean(LanPeerAddress::withPort(peer.lastKnownAddress, peer.port));
        m_peers->setItem(i, 3, new QTableWidgetItem(address));
        if (!keep.isEmpty() && peer.deviceId == keep)
            keepRow = i;
    }
    if (keepRow >= 0)
        m_peers->selectRow(keepRow);
}

void NetworkSettingsWidget::refreshShareList()
{
    const QList<LanShare> shares = LanShareRegistry::instance()->shares();
    m_shares->setRowCount(int(shares.size()));
    for (int i = 0; i < shares.size(); ++i) {
        const LanShare &share = shares.at(i);
        auto *name = new QTableWidgetItem(share.displayName);
        name->setData(Qt::UserRole, share.id);
        m_shares->setItem(i, 0, name);
        m_shares->setItem(i, 1, new QTableWidgetItem(QDir::toNativeSeparators(share.localPath)));
        m_shares->setItem(i, 2, new QTableWidgetItem(share.permissions == LanSharePermission::ReadWrite
                                                         ? tr("読み書き")
                                                         : tr("読み取り専用")));
    }
}

void NetworkSettingsWidget::refreshActivityLog()
{
    const QStringList lines = lanReadActivityLogLines(ActivityLines);
    m_activity->setPlainText(lines.join(QLatin1Char('\n')));
    m_activity->moveCursor(QTextCursor::End);
}

void NetworkSettingsWidget::refreshTransferHistory()
{
    const QList<LanTransferHistoryEntry> entries = LanTransferHistory::load(HistoryRecords);
    QStringList lines;
    for (const LanTransferHistoryEntry &entry : entries)
        lines.append(lanTransferHistorySummary(entry));
    m_history->setPlainText(lines.join(QLatin1Char('\n')));
    m_history->moveCursor(QTextCursor::Start);
}
