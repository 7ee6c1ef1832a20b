#include "lan/ui/LanReceiveConfirmDialog.h"

#include "app/SafeFileDialog.h"
#include "app/UiLanguage.h"
#include "app/DialogSizeHelper.h"
#include "lan/protocol/LanSettings.h"
#include "lan/ui/LanPeerText.h"
#include "settings/ConstrainedScrollArea.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

LanReceiveConfirmDialog::LanReceiveConfirmDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LanReceiveConfirmDialog"));
    setWindowTitle(tr("ファイルを受信"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);

    auto *scroll = ConstrainedScrollArea::createPageArea(this);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);

    m_summary = new QLabel(content);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    contentLayout->addWidget(m_summary);
    m_items = new QListWidget(content);
    m_items->setMaximumHeight(140);
    m_items->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_items->setTextElideMode(Qt::ElideMiddle);
    contentLayout->addWidget(m_items);

    auto *destinationRow = new QHBoxLayout();
    destinationRow->addWidget(new QLabel(tr("保存先:"), content));
    m_destination = new QLineEdit(LanSettings::lastReceiveDirectory(), content);
    destinationRow->addWidget(m_destination, 1);
    auto *browse = new QPushButton(tr("参照..."), content);
    destinationRow->addWidget(browse);
    contentLayout->addLayout(destinationRow);

    auto *group = new QGroupBox(tr("同名ファイル"), content);
    auto *groupLayout = new QVBoxLayout(group);
    m_ask = new QRadioButton(tr("確認する"), group);
    m_overwrite = new QRadioButton(tr("上書き"), group);
    m_skip = new QRadioButton(tr("スキップ"), group);
    m_rename = new QRadioButton(tr("自動名前変更"), group);
    m_ask->setChecked(true);
    groupLayout->addWidget(m_ask);
    groupLayout->addWidget(m_overwrite);
    groupLayout->addWidget(m_skip);
    groupLayout->addWidget(m_rename);
    contentLayout->addWidget(group);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    buttons->button(QDialogButtonBox::Yes)->setText(tr("受信"));
    buttons->button(QDialogButtonBox::No)->setText(tr("拒否"));
    connect(buttons->button(QDialogButtonBox::Yes), &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(browse, &QPushButton::clicked, this, &LanReceiveConfirmDialog::browseDestination);
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(520, 480), QSize(360, 280));
}

void LanReceiveConfirmDialog::setOffer(const QString &peerName, int itemCount, qint64 totalBytes,
                                       const QList<QString> &names)
{
    const QString size = UiLanguage::dataSize(qMax<qint64>(0, totalBytes));
    m_summary->setText(tr("%1 からファイルを受信します\n%2 項目\n%3")
                           .arg(LanPeerText::clean(peerName), QString::number(itemCount), size));
    m_items->clear();
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(LanPeerText::clean(name), m_items);
        item->setToolTip(LanPeerText::toolTip(name));
    }
}

QString LanReceiveConfirmDialog::destinationDirectory() const
{
    return m_destination->text().trimmed();
}

TransferDuplicatePolicy LanReceiveConfirmDialog::duplicatePolicy() const
{
    if (m_overwrite->isChecked())
        return TransferDuplicatePolicy::Overwrite;
    if (m_skip->isChecked())
        return TransferDuplicatePolicy::Skip;
    if (m_rename->isChecked())
        return TransferDuplicatePolicy::Rename;
    return TransferDuplicatePolicy::Ask;
}

void LanReceiveConfirmDialog::browseDestination()
{
    const QString folder = SafeFileDialog::getExistingDirectory(this, tr("保存先フォルダー"), m_destination->text().trimmed(),
                                                                QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty())
        m_destination->setText(folder);
}
