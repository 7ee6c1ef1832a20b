#include "lan/ui/LanDeviceDiscoveryDialog.h"

#include "app/DialogSizeHelper.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanDiscoveryClient.h"
#include "lan/service/LanDiscoverySelection.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanPeerText.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

using LanDiscoveryProtocol::LanDiscoveredDevice;

LanDeviceDiscoveryDialog::LanDeviceDiscoveryDialog(QWidget *parent)
    : QDialog(parent)
    , m_client(new LanDiscoveryClient(this))
{
    setObjectName(QStringLiteral("LanDeviceDiscoveryDialog"));
    setWindowTitle(tr("デバイスを検索"));
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(tr("同じLANで Pelmora を起動し、「検索結果に表示する」をオンにしている端末だけが表示されます。\n表示されただけでは信頼関係は作られません。［ペアリング］のあと、両PCで確認コードを許可してください。"),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_status = new QLabel(tr("検索中..."), this);
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);

    m_table = new QTableWidget(0, 4, this);
    m_table->setHorizontalHeaderLabels({tr("名前"), tr("種類"), tr("IPアドレス"), tr("状態")});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The address is what the user checks before pairing: never elided.
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->setVisible(false);
    layout->addWidget(m_table, 1);

    auto *row = new QHBoxLayout();
    m_searchAgain = new QPushButton(tr("再検索"), this);
    row->addWidget(m_searchAgain);
    row->addStretch(1);
    auto *cancel = new QPushButton(tr("キャンセル"), this);
    row->addWidget(cancel);
    m_pair = new QPushButton(tr("ペアリング"), this);
    m_pair->setDefault(true);
    row->addWidget(m_pair);
    layout->addLayout(row);

    connect(m_searchAgain, &QPushButton::clicked, this, &LanDeviceDiscoveryDialog::startSearch);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pair, &QPushButton::clicked, this, &LanDeviceDiscoveryDialog::acceptSelection);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &LanDeviceDiscoveryDialog::updateButtons);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int, int) { acceptSelection(); });
    connect(m_client, &LanDiscoveryClient::devicesChanged, this, &LanDeviceDiscoveryDialog::refreshTable);
    connect(m_client, &LanDiscoveryClient::searchFinished, this, [this](int) {
        m_searching = false;
        refreshTable();
    });
    connect(m_client, &LanDiscoveryClient::logMessage, LanTransferManager::instance(),
            &LanTransferManager::appendUserLog);

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(720, 420), QSize(560, 320));
    updateButtons();
}

QString LanDeviceDiscoveryDialog::platformLabel(const QString &platform)
{
    if (platform == QLatin1String("windows"))
        return QCoreApplication::translate("QObject", "Windows");
    if (platform == QLatin1String("android"))
        return QCoreApplication::translate("QObject", "Android");
    if (platform == QLatin1String("ios"))
        return QCoreApplication::translate("QObject", "iOS");
    if (platform == QLatin1String("linux"))
        return QCoreApplication::translate("QObject", "Linux");
    if (platform.isEmpty() || platform == QLatin1String("unknown"))
        return QCoreApplication::translate("QObject", "不明");
    return platform;
}

QString LanDeviceDiscoveryDialog::stateLabel(const LanDiscoveredDevice &device)
{
    if (!device.compatible)
        return QCoreApplication::translate("QObject", "非対応バージョン");
    if (PeerRegistry::instance()->contains(device.deviceId))
        return QCoreApplication::translate("QObject", "ペアリング済み");
    return QCoreApplication::translate("QObject", "ペアリング可能");
}

void LanDeviceDiscoveryDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    startSearch();
}

void LanDeviceDiscoveryDialog::startSearch()
{
    m_searching = true;
    m_preferredDeviceId.clear();
    m_status->setText(tr("検索中..."));
    m_client->startSearch(LanSettings::port());
    updateButtons();
}

void LanDeviceDiscoveryDialog::refreshTable()
{
    const QList<LanDiscoveredDevice> devices = m_client->devices();
    // Rebuilding the rows moves the selection; the preferred id must survive
    // that, so selection signals of the rebuild do not change it.
    m_refreshing = true;
    const QString keep = m_preferredDeviceId;
    m_table->clearSelection();
    m_table->setRowCount(int(devices.size()));
    int rowToSelect = -1;
    for (int i = 0; i < devices.size(); ++i) {
        const LanDiscoveredDevice &device = devices.at(i);
        auto *name = new QTableWidgetItem(LanPeerText::clean(device.deviceName));
        name->setData(Qt::UserRole, device.deviceId);
        QStyle::StandardPixmap pixmap = QStyle::SP_FileIcon;
        if (device.deviceType == QLatin1String("phone"))
            pixmap = QStyle::SP_DriveNetIcon;
        else if (device.deviceType == QLatin1String("tablet"))
            pixmap = QStyle::SP_DesktopIcon;
        else if (device.deviceType == QLatin1String("desktop"))
            pixmap = QStyle::SP_ComputerIcon;
        name->setIcon(style()->standardIcon(pixmap));
        if (device.addresses.size() > 1) {
            QStringList reached;
            for (const QString &address : device.addresses)
                reached << LanPeerAddress::text(address);
            name->setToolTip(LanPeerText::toolTip(tr("到達したアドレス: %1").arg(reached.join(QStringLiteral(", ")))));
        }
        m_table->setItem(i, 0, name);
        m_table->setItem(i, 1, new QTableWidgetItem(LanPeerText::clean(platformLabel(device.platform))));
        m_table->setItem(i, 2, new QTableWidgetItem(LanPeerText::clean(LanPeerAddress::text(device.address))));
        m_table->setItem(i, 3, new QTableWidgetItem(stateLabel(device)));
        if (!keep.isEmpty() && keep == device.deviceId)
            rowToSelect = i;
    }
    if (rowToSelect >= 0) {
        m_table->setCurrentCell(rowToSelect, 0);
        m_table->selectRow(rowToSelect);
    } else {
        m_table->setCurrentCell(-1, -1);
    }
    m_preferredDeviceId = keep;
    m_refreshing = false;

    const int count = int(devices.size());
    if (m_searching)
        m_status->setText(tr("検索中...（%1 台）").arg(count));
    else if (count == 0)
        m_status->setText(tr("デバイスは見つかりませんでした"));
    else
        m_status->setText(tr("%1 台見つかりました").arg(count));
    updateButtons();
}

LanDiscoveredDevice LanDeviceDiscoveryDialog::deviceForRow(int row) const
{
    if (row < 0)
        return {};
    const QTableWidgetItem *item = m_table->item(row, 0);
    if (!item)
        return {};
    const QString id = item->data(Qt::UserRole).toString();
    const QList<LanDiscoveredDevice> devices = m_client->devices();
    for (const LanDiscoveredDevice &device : devices) {
        if (device.deviceId == id)
            return device;
    }
    return {};
}

LanDiscoveredDevice LanDeviceDiscoveryDialog::selectedDevice() const
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    if (selected.isEmpty())
        return {};
    return deviceForRow(m_table->currentRow());
}

void LanDeviceDiscoveryDialog::updateButtons()
{
    const LanDiscoveredDevice device = selectedDevice();
    if (!m_refreshing && !device.deviceId.isEmpty())
        m_preferredDeviceId = device.deviceId;
    const LanDiscoverySelection selection = selectionForDiscoveredDevice(device);
    switch (selection.kind) {
    case LanDiscoverySelection::ConnectPaired:
        m_pair->setText(tr("接続"));
        m_pair->setEnabled(true);
        break;
    case LanDiscoverySelection::PairNew:
        m_pair->setText(tr("ペアリング"));
        m_pair->setEnabled(true);
        break;
    case LanDiscoverySelection::None:
        m_pair->setText(tr("ペアリング"));
        m_pair->setEnabled(false);
        break;
    }
}

void LanDeviceDiscoveryDialog::acceptSelection()
{
    const LanDiscoverySelection selection = selectionForDiscoveredDevice(selectedDevice());
    if (selection.kind == LanDiscoverySelection::None)
        return;
    m_preferredDeviceId = selection.deviceId;
    accept();
}
