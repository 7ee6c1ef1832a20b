// The LAN status button's icon and tooltip, the menu of LAN devices that
// opens a peer in the active panel, and the remote-refresh command.
#include "mainwindow/MainWindow.h"

#include "app/AppActionIcons.h"
#include "app/IconSizeSettings.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanConnectionStatusSummary.h"
#include "lan/ui/LanPeerText.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

int mainWindowLanBrowseRound(double value)
{
    return int(std::lround(value));
}

// The LAN icon at s x s with a status dot in its lower right corner.
QIcon mainWindowLanBrowseStatusIcon(int s, const QColor &colour)
{
    const qreal ratio = std::max<qreal>(1.0, qApp ? qApp->devicePixelRatio() : 1.0);
    QPixmap base = AppActionIcons::icon(IconLocation::MainWindowTopToolbar, QStringLiteral("lan-connection-status"),
                                        static_cast<QWidget *>(nullptr))
                       .pixmap(QSize(s, s), ratio);
    if (base.isNull()) {
        // A monitor on a stand.
        base = QPixmap(mainWindowLanBrowseRound(s * ratio), mainWindowLanBrowseRound(s * ratio));
        base.setDevicePixelRatio(ratio);
        base.fill(Qt::transparent);
        QPainter painter(&base);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(90, 90, 90));
        painter.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        painter.drawRect(QRectF(10, 22, 8, 3));
    }
    if (base.devicePixelRatio() < 1.0)
        base.setDevicePixelRatio(ratio);
    QPixmap pixmap = base;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(colour);
    const int d = std::max(8, mainWindowLanBrowseRound(s * 0.28));
    painter.drawEllipse(QRect(QPoint(s - d - 1, s - d - 1), QPoint(s - 2, s - 2)));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

void MainWindow::setupLanBrowse()
{
    LanTransferManager *manager = LanTransferManager::instance();
    connect(manager, &LanTransferManager::peersChanged, this, &MainWindow::updateLanConnectionStatusIcon);
    connect(manager, &LanTransferManager::serverStateChanged, this, [this] { updateLanConnectionStatusIcon(); });
    connect(manager, &LanTransferManager::enabledChanged, this, [this] { updateLanConnectionStatusIcon(); });
    updateLanConnectionStatusIcon();
}

void MainWindow::updateLanConnectionStatusIcon()
{
    if (!m_lanStatusButton)
        return;
    // The button follows the toolbar's size even when its face stays.
    const IconSizeConfig sizes = IconSizeSettings::instance()->current();
    m_lanStatusButton->setIconSize(QSize(sizes.mainToolbarIcon, sizes.mainToolbarIcon));
    m_lanStatusButton->setFixedSize(sizes.mainToolbarButton, sizes.mainToolbarButton);
    const LanConnectionStatusSummary summary =
        LanConnectionStatusSummary::compute(LanSettings::isEnabled(), PeerRegistry::instance()->peers());
    // Peer names are plain text: the tooltip is escaped so nothing in a name
    // is read as markup.
    const QString toolTip = LanPeerText::toolTip(summary.toolTipText());
    if (summary.statusText == m_lanStatusButton->accessibleName() && toolTip == m_lanStatusButton->toolTip())
        return;
    const int s = sizes.mainToolbarIcon;
    m_lanStatusButton->setIcon(
        mainWindowLanBrowseStatusIcon(s, LanConnectionStatusSummary::colourValue(summary.colour)));
    m_lanStatusButton->setToolTip(toolTip);
    m_lanStatusButton->setAccessibleName(summary.statusText);
}

void MainWindow::openLanDevicesMenu()
{
    const QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    if (peers.isEmpty()) {
        // Peers are added on the network page.
        openNetworkSettings();
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("LanDevicesMenu"));
    for (const LanPeerInfo &peer : peers) {
        QAction *action = menu.addAction(LanConnectionStatusSummary::menuEntryText(peer));
        action->setData(peer.deviceId);
    }
    QAction *chosen = menu.exec(QCursor::pos());
    if (!chosen || !m_panelManager || !m_panelManager->activePanel())
        return;
    m_panelManager->activePanel()->openLanPeer(chosen->data().toString());
}

void MainWindow::refreshActiveRemotePanel()
{
    if (!m_panelManager || !m_panelManager->activePanel())
        return;
    FilePanel *panel = m_panelManager->activePanel();
    if (panel->isRemoteMode())
        panel->refresh();
}
