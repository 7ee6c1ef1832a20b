#include "lan/ui/LanPeerEditDialog.h"

#include "app/DialogSizeHelper.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSettings.h"
#include "lan/ui/LanPeerText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

LanPeerEditDialog::LanPeerEditDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LanPeerEditDialog"));
    setWindowTitle(tr("LANデバイスの編集"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    m_name = new QLineEdit(this);
    form->addRow(tr("表示名"), m_name);
    m_address = new QLineEdit(this);
    form->addRow(tr("接続先IP / ホスト"), m_address);
    m_port = new QSpinBox(this);
    m_port->setRange(1, 65535);
    m_port->setValue(LanSettings::DefaultPort);
    form->addRow(tr("ポート"), m_port);
    m_autoConnect = new QCheckBox(tr("次回から自動接続する"), this);
    m_autoConnect->setChecked(true);
    form->addRow(m_autoConnect);
    m_persistent = new QRadioButton(tr("今後も信頼する"), this);
    m_persistent->setChecked(true);
    form->addRow(tr("信頼"), m_persistent);
    m_sessionOnly = new QRadioButton(tr("Pelmora終了まで信頼する"), this);
    form->addRow(new QLabel(this), m_sessionOnly);
    layout->addLayout(form);
    auto *note = new QLabel(tr("IPが変わったときは接続先を更新してください。信頼の基準は Device ID で、IPではありません。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(440, 360), QSize(360, 260));
}

void LanPeerEditDialog::setPeer(const LanPeerInfo &peer)
{
    m_peer = peer;
    m_name->setText(LanPeerText::clean(peer.displayName));
    m_address->setText(LanPeerText::clean(LanPeerAddress::normalized(peer.lastKnownAddress)));
    m_port->setValue(peer.port == 0 ? LanSettings::DefaultPort : peer.port);
    m_autoConnect->setChecked(peer.autoConnect);
    m_persistent->setChecked(!peer.sessionOnly);
    m_sessionOnly->setChecked(peer.sessionOnly);
}

LanPeerInfo LanPeerEditDialog::peer() const
{
    LanPeerInfo peer = m_peer;
    peer.displayName = m_name->text().trimmed();
    peer.lastKnownAddress = m_address->text().trimmed();
    peer.port = quint16(m_port->value());
    peer.autoConnect = m_autoConnect->isChecked();
    peer.sessionOnly = m_sessionOnly->isChecked();
    peer.trusted = true;
    return peer;
}
