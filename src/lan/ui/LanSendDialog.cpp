#include "lan/ui/LanSendDialog.h"

#include "app/DialogSizeHelper.h"
#include "lan/protocol/LanSettings.h"
#include "lan/ui/LanPeerText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

LanSendDialog::LanSendDialog(const QList<LanPeerInfo> &peers, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LanSendDialog"));
    setWindowTitle(tr("Pelmoraへ送る"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    m_target = new QComboBox(this);
    // A long peer name must not widen the dialog beyond the screen.
    m_target->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_target->setMinimumContentsLength(16);
    m_target->addItem(tr("IPアドレス指定"), QString());
    for (const LanPeerInfo &peer : peers) {
        const QString name = peer.displayName.isEmpty() ? peer.deviceId : peer.displayName;
        m_target->addItem(LanPeerText::clean(name), peer.deviceId);
    }
    if (m_target->count() > 1)
        m_target->setCurrentIndex(1);
    form->addRow(tr("送信先"), m_target);
    m_host = new QLineEdit(this);
    m_host->setPlaceholderText(QStringLiteral("192.168.1.20"));
    form->addRow(tr("IPアドレス"), m_host);
    m_port = new QSpinBox(this);
    m_port->setRange(1, 65535);
    m_port->setValue(LanSettings::DefaultPort);
    form->addRow(tr("ポート"), m_port);
    layout->addLayout(form);
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("送信"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_target, &QComboBox::currentIndexChanged, this, [this](int) { updateManualFields(); });
    updateManualFields();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(460, 280), QSize(360, 220));
}

void LanSendDialog::updateManualFields()
{
    const bool manual = useManualAddress();
    m_host->setEnabled(manual);
    m_port->setEnabled(manual);
}

QString LanSendDialog::selectedDeviceId() const
{
    return m_target->currentData(Qt::UserRole).toString();
}

bool LanSendDialog::useManualAddress() const
{
    return selectedDeviceId().isEmpty();
}

QString LanSendDialog::manualHost() const
{
    return m_host->text().trimmed();
}

quint16 LanSendDialog::manualPort() const
{
    return quint16(m_port->value());
}
