#include "lan/ui/LanPairingDialog.h"

#include "app/DialogSizeHelper.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/ui/LanPeerText.h"
#include "settings/ConstrainedScrollArea.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LanPairingDialog::LanPairingDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LanPairingDialog"));
    setWindowTitle(tr("ペアリング確認"));
    auto *layout = new QVBoxLayout(this);

    auto *scroll = ConstrainedScrollArea::createPageArea(this);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);

    m_peer = new QLabel(content);
    m_peer->setTextFormat(Qt::PlainText);
    m_peer->setWordWrap(true);
    contentLayout->addWidget(m_peer);
    m_origin = new QLabel(content);
    m_origin->setTextFormat(Qt::PlainText);
    m_origin->setWordWrap(true);
    m_origin->setTextInteractionFlags(Qt::TextSelectableByMouse);
    contentLayout->addWidget(m_origin);
    contentLayout->addWidget(new QLabel(tr("確認コード:"), content));
    m_code = new QLabel(QStringLiteral("------"), content);
    m_code->setTextFormat(Qt::PlainText);
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold; letter-spacing: 6px;"));
    contentLayout->addWidget(m_code);
    auto *note = new QLabel(tr("初回のみ、両方のPCで同じ確認コードを確認して［許可］してください。\n片方だけ許可してもペアリングは完了しません。\n相手PCからもう一度LAN接続を行う必要はありません。"),
                            content);
    note->setWordWrap(true);
    contentLayout->addWidget(note);
    m_trust = new QCheckBox(tr("次回からもこのPCを信頼する"), content);
    m_trust->setChecked(true);
    contentLayout->addWidget(m_trust);
    auto *trustNote = new QLabel(tr("この選択は双方で揃えます。片方でもオフにすると、両方とも Pelmora 終了までの信頼になります。"),
                                 content);
    trustNote->setWordWrap(true);
    contentLayout->addWidget(trustNote);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    buttons->button(QDialogButtonBox::Yes)->setText(tr("許可"));
    buttons->button(QDialogButtonBox::No)->setText(tr("拒否"));
    connect(buttons->button(QDialogButtonBox::Yes), &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    updateOrigin();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(500, 420), QSize(360, 280));
}

void LanPairingDialog::setPeerName(const QString &name)
{
    m_peer->setText(tr("%1 とペアリング").arg(LanPeerText::clean(name)));
}

void LanPairingDialog::setCode(const QString &code)
{
    m_code->setText(LanPeerText::clean(code));
}

void LanPairingDialog::setAddress(const QString &address)
{
    m_address = address.trimmed().isEmpty() ? QString() : LanPeerText::clean(LanPeerAddress::text(address));
    updateOrigin();
}

void LanPairingDialog::setDeviceId(const QString &deviceId)
{
    m_deviceId = LanPeerText::clean(deviceId).trimmed();
    updateOrigin();
}

void LanPairingDialog::updateOrigin()
{
    const QString unknown = tr("不明");
    m_origin->setText(tr("接続元: %1\nデバイスID: %2")
                          .arg(m_address.isEmpty() ? unknown : m_address, m_deviceId.isEmpty() ? unknown : m_deviceId));
}

bool LanPairingDialog::persistentTrust() const
{
    return m_trust->isChecked();
}
