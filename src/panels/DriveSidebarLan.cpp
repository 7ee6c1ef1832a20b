// The drive sidebar's "LANデバイス" group: one item per known peer, brought up
// to date in place.
#include "panels/DriveSidebar.h"

#include "app/ThemeManager.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "panels/SidebarItemRole.h"

#include <QCoreApplication>
#include <QSet>
#include <QStyle>
#include <QTextDocument>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

// Longest peer name and version the sidebar shows.
constexpr int kMaxPeerName = 64;
constexpr int kMaxPeerVersion = 32;

QString trSidebar(const char *text)
{
    return QCoreApplication::translate("DriveSidebar", text);
}

bool isUnsafeCharacter(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString DriveSidebar::sanitizePeerText(const QString &text, int maxLength)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        out += isUnsafeCharacter(c) ? QLatin1Char(' ') : c;
    }
    out = out.simplified();
    if (maxLength > 0 && out.size() > maxLength) {
        qsizetype cut = maxLength - 1;
        if (cut > 0 && out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.left(cut) + QChar(0x2026);
    }
    return out;
}

DriveSidebar::LanPeerPresentation DriveSidebar::lanPeerPresentation(const LanPeerInfo &peer)
{
    QString name = sanitizePeerText(peer.displayName, kMaxPeerName);
    if (name.isEmpty())
        name = sanitizePeerText(peer.deviceId, kMaxPeerName);

    LanPeerPresentation p;
    switch (peer.availability) {
    case LanPeerAvailability::Ready: {
        const QString version = sanitizePeerText(peer.appVersion, kMaxPeerVersion);
        p.text = QStringLiteral("● ") + name;
        p.stateLine = trSidebar("接続済み  Protocol %1  Pelmora %2")
                          .arg(QString::number(peer.protocolVersion),
                               version.isEmpty() ? QStringLiteral("-") : version);
        break;
    }
    case LanPeerAvailability::Lost:
        p.stateLine = trSidebar("切断");
        p.text = QStringLiteral("○ ") + name + QStringLiteral("  ") + p.stateLine;
        break;
    case LanPeerAvailability::RepairNeeded:
        p.stateLine = trSidebar("再ペアリングが必要");
        p.text = QStringLiteral("! ") + name + QStringLiteral("  ") + p.stateLine;
        break;
    case LanPeerAvailability::Connecting:
        p.stateLine = trSidebar("接続中");
        p.text = QStringLiteral("◐ ") + name + QStringLiteral("  ") + p.stateLine;
        break;
    case LanPeerAvailability::Reconnecting:
        p.stateLine = trSidebar("再接続中");
        p.text = QStringLiteral("◐ ") + name + QStringLiteral("  ") + p.stateLine;
        break;
    case LanPeerAvailability::ProbeFailed:
        p.stateLine = trSidebar("接続失敗");
        p.text = QStringLiteral("! ") + name + QStringLiteral("  ") + p.stateLine;
        break;
    default:
        p.stateLine = trSidebar("ペアリング済み / 未接続");
        p.text = QStringLiteral("○ ") + name;
        break;
    }
    p.tooltip = name.isEmpty() ? p.stateLine : name + QLatin1Char('\n') + p.stateLine;
    return p;
}

void DriveSidebar::applyLanPeerItem(QTreeWidgetItem *item, const LanPeerInfo &peer)
{
    if (!item)
        return;
    const LanPeerPresentation p = lanPeerPresentation(peer);
    item->setText(0, p.text);
    item->setData(0, SidebarLanDeviceIdRole, peer.deviceId);
    // Tooltips of item views are rendered as rich text whenever the text
    // looks like markup; the escaped form shows the peer's text literally.
    item->setToolTip(0, Qt::convertFromPlainText(p.tooltip, Qt::WhiteSpaceNormal));
    item->setIcon(0, ThemeManager::instance()->themedFirstExisting(
                         {QStringLiteral("file-items/devices/lan-device"), QStringLiteral("file-items/devices/pc")},
                         style()->standardIcon(QStyle::SP_ComputerIcon)));
}

void DriveSidebar::refreshLanDevices()
{
    if (!m_tree)
        return;
    if (!LanTransferManager::instance()->isEnabled()) {
        m_lanItemsById.clear();
        if (m_lanDevicesItem && m_tree->indexOfTopLevelItem(m_lanDevicesItem) >= 0)
            delete m_tree->takeTopLevelItem(m_tree->indexOfTopLevelItem(m_lanDevicesItem));
        m_lanDevicesItem = nullptr;
        return;
    }
    const bool wasExpanded = m_lanDevicesItem && m_lanDevicesItem->isExpanded();
    QTreeWidgetItem *current = m_tree->currentItem();
    const QString currentId = current ? current->data(0, SidebarLanDeviceIdRole).toString() : QString();

    bool created = false;
    if (!m_lanDevicesItem) {
        m_lanDevicesItem = new QTreeWidgetItem(m_tree);
        m_lanDevicesItem->setText(0, tr("LANデバイス"));
        m_lanDevicesItem->setFlags(Qt::ItemIsEnabled);
        m_lanDevicesItem->setIcon(0, ThemeManager::instance()->themedFirstExisting(
                                         {QStringLiteral("file-items/devices/lan-device"),
                                          QStringLiteral("file-items/devices/network")},
                                         style()->standardIcon(QStyle::SP_DriveNetIcon)));
        created = true;
    }

    QSet<QString> seen;
    const QList<LanPeerInfo> peers = PeerRegistry::instance()->peers();
    for (const LanPeerInfo &peer : peers) {
        if (peer.deviceId.isEmpty())
            continue;
        seen.insert(peer.deviceId);
        QTreeWidgetItem *item = m_lanItemsById.value(peer.deviceId);
        if (!item) {
            item = new QTreeWidgetItem(m_lanDevicesItem);
            m_lanItemsById.insert(peer.deviceId, item);
        }
        applyLanPeerItem(item, peer);
    }
    for (auto it = m_lanItemsById.begin(); it != m_lanItemsById.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        QTreeWidgetItem *item = it.value();
        it = m_lanItemsById.erase(it);
        const int index = m_lanDevicesItem->indexOfChild(item);
        if (index >= 0)
            delete m_lanDevicesItem->takeChild(index);
    }
    for (int i = m_lanDevicesItem->childCount() - 1; i >= 0; --i) {
        if (m_lanDevicesItem->child(i)->data(0, SidebarLanDeviceIdRole).toString().isEmpty())
            delete m_lanDevicesItem->takeChild(i);
    }
    if (seen.isEmpty()) {
        auto *placeholder = new QTreeWidgetItem(m_lanDevicesItem);
        placeholder->setText(0, tr("信頼済み端末がありません"));
        placeholder->setFlags(Qt::NoItemFlags);
    }
    m_lanDevicesItem->setExpanded(created ? true : wasExpanded);
    if (!currentId.isEmpty()) {
        // The view moves the current row to a neighbour when the current
        // peer's item goes; a peer that left must not pass that on.
        m_tree->setCurrentItem(m_lanItemsById.value(currentId));
    }
}
