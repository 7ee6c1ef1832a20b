#include "lan/ui/NetworkSettingsWidget.h"

#include "lan/protocol/LanSettings.h"
#include "lan/service/LanTransferManager.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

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
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_intro = new QLabel(tr("同一LAN上の Pelmora 同士でファイルをやり取りします。OS の共有フォルダーではありません。\n利用するにはファイアウォールで Pelmora の受信（TCP）を許可してください。\nデバイス検索を有効にしたPCは、プライベートネットワークで Pelmora の UDP 受信も許可してください。\n信頼済み端末・共有フォルダ・LANアクティビティは、LAN機能と一緒に追加されます。"),
                         this);
    m_intro->setWordWrap(true);
    layout->addWidget(m_intro);
    layout->addStretch(1);

    connect(m_browse, &QPushButton::clicked, this, &NetworkSettingsWidget::chooseReceiveFolder);
    connect(LanTransferManager::instance(), &LanTransferManager::serverStateChanged, this,
            &NetworkSettingsWidget::showServerState);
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

void NetworkSettingsWidget::showServerState(bool listening, quint16 port, const QString &error)
{
    if (listening)
        m_status->setText(tr("LAN転送: 有効（待ち受けポート %1）").arg(port));
    else if (error.isEmpty())
        m_status->setText(tr("LAN転送: 無効"));
    else
        m_status->setText(tr("LAN転送: 待ち受けに失敗しました。%1\nファイアウォールで Pelmora を許可してください。").arg(error));
}

void NetworkSettingsWidget::chooseReceiveFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("受信先フォルダー"), m_receiveFolder->text(),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        m_receiveFolder->setText(folder);
}
