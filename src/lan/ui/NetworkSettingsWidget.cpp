#include "lan/ui/NetworkSettingsWidget.h"

#include "lan/protocol/LanSettings.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

NetworkSettingsWidget::NetworkSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NetworkSettingsWidget"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(tr("LAN転送"), this);
    auto *form = new QFormLayout(group);
    m_status = new QLabel(group);
    m_status->setWordWrap(true);
    m_status->setText(LanSettings::isEnabled() ? tr("LAN転送は有効に設定されていますが、このバージョンにはLANサービスがないため待ち受けしません。")
                                               : tr("LAN転送は無効です。"));
    form->addRow(tr("状態"), m_status);
    auto *port = new QLabel(QString::number(LanSettings::port()), group);
    form->addRow(tr("ポート"), port);
    const QString name = LanSettings::deviceName();
    auto *device = new QLabel(name.isEmpty() ? tr("（未設定）") : name, group);
    device->setWordWrap(true);
    form->addRow(tr("デバイス名"), device);
    m_intro = new QLabel(tr("同じネットワーク上のPC間でファイルを送受信する機能です。機器の検出、ペアリング、共有フォルダーの設定はLAN機能と一緒に追加されます。"),
                         group);
    m_intro->setWordWrap(true);
    m_intro->setProperty("role", QStringLiteral("secondary"));
    form->addRow(m_intro);
    layout->addWidget(group);
    layout->addStretch(1);
}

void NetworkSettingsWidget::applyToStore()
{
}
