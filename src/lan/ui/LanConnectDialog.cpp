#include "lan/ui/LanConnectDialog.h"

#include "app/DialogSizeHelper.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSettings.h"
#include "lan/ui/LanPeerText.h"
#include "settings/ConstrainedScrollArea.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

LanConnectDialog::LanConnectDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LanConnectDialog"));
    setWindowTitle(tr("Pelmoraへ接続"));
    auto *layout = new QVBoxLayout(this);

    auto *scroll = ConstrainedScrollArea::createPageArea(this);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    auto *note = new QLabel(tr("接続操作はどちらか片方のPCから行ってください。\n相手PCでも同じ確認コードが表示されるので、両方で［許可］するとペアリングが完了します。\n初回だけIPを入力します。2回目以降はサイドバーの「LANデバイス」から接続できます。"),
                            content);
    note->setWordWrap(true);
    contentLayout->addWidget(note);
    auto *form = new QFormLayout();
    m_host = new QLineEdit(content);
    m_host->setPlaceholderText(QStringLiteral("192.168.1.20"));
    form->addRow(tr("IPアドレス"), m_host);
    m_port = new QSpinBox(content);
    m_port->setRange(1, 65535);
    m_port->setValue(LanSettings::DefaultPort);
    form->addRow(tr("ポート"), m_port);
    contentLayout->addLayout(form);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("接続"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(460, 320), QSize(360, 240));
}

QString LanConnectDialog::host() const
{
    return m_host->text().trimmed();
}

quint16 LanConnectDialog::port() const
{
    return quint16(m_port->value());
}

void LanConnectDialog::setHost(const QString &host)
{
    m_host->setText(LanPeerText::clean(LanPeerAddress::normalized(host)));
}

void LanConnectDialog::setPort(quint16 port)
{
    m_port->setValue(port == 0 ? LanSettings::DefaultPort : port);
}
