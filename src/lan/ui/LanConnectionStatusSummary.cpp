#include "lan/ui/LanConnectionStatusSummary.h"

#include "lan/ui/LanPeerText.h"

#include <QCoreApplication>

namespace {

QString lanStatusSummaryTr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString LanConnectionStatusSummary::plainName(const QString &name)
{
    const QString clean = LanPeerText::clean(name);
    if (clean.size() <= kMaxNameLength)
        return clean;
    return clean.left(kMaxNameLength - 1) + QChar(0x2026);
}

QString LanConnectionStatusSummary::menuEntryText(const LanPeerInfo &peer)
{
    const QString name = peer.displayName.isEmpty() ? peer.deviceId : peer.displayName;
    QString text = plainName(name);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

QString LanConnectionStatusSummary::availabilityWord(LanPeerAvailability availability)
{
    switch (availability) {
    case LanPeerAvailability::Ready:
        return lanStatusSummaryTr("接続済み");
    case LanPeerAvailability::Lost:
        return lanStatusSummaryTr("切断");
    case LanPeerAvailability::RepairNeeded:
        return lanStatusSummaryTr("再ペアリングが必要");
    case LanPeerAvailability::Connecting:
        return lanStatusSummaryTr("接続中");
    case LanPeerAvailability::Reconnecting:
        return lanStatusSummaryTr("再接続中");
    case LanPeerAvailability::ProbeFailed:
        return lanStatusSummaryTr("接続失敗");
    default:
        return lanStatusSummaryTr("未接続");
    }
}

LanConnectionStatusSummary LanConnectionStatusSummary::compute(bool lanEnabled, const QList<LanPeerInfo> &peers)
{
    LanConnectionStatusSummary summary;
    if (!lanEnabled) {
        summary.statusText = lanStatusSummaryTr("LAN: 無効");
        summary.colour = Colour::LightGrey;
        return summary;
    }
    int ready = 0;
    bool reconnecting = false;
    bool connecting = false;
    bool probeFailed = false;
    bool repairNeeded = false;
    bool undetermined = false;
    QString firstReadyName;
    for (const LanPeerInfo &peer : peers) {
        const QString trimmed = peer.displayName.trimmed();
        const QString name = plainName(trimmed.isEmpty() ? peer.deviceId : trimmed);
        summary.peerLines.append(QStringLiteral("%1: %2").arg(name, availabilityWord(peer.availability)));
        switch (peer.availability) {
        case LanPeerAvailability::Ready:
            if (ready == 0)
                firstReadyName = name;
            ++ready;
            break;
        case LanPeerAvailability::Reconnecting:
            reconnecting = true;
            break;
        case LanPeerAvailability::Connecting:
            connecting = true;
            break;
        case LanPeerAvailability::ProbeFailed:
            probeFailed = true;
            break;
        case LanPeerAvailability::RepairNeeded:
            repairNeeded = true;
            break;
        case LanPeerAvailability::Paired:
            undetermined = true;
            break;
        default:
            break;
        }
    }
    if (ready == 1 && !firstReadyName.isEmpty()) {
        summary.statusText = lanStatusSummaryTr("LAN: 接続済み（%1）").arg(firstReadyName);
        summary.colour = Colour::Green;
    } else if (ready > 0) {
        summary.statusText = lanStatusSummaryTr("LAN: %1台接続済み").arg(ready);
        summary.colour = Colour::Green;
    } else if (reconnecting) {
        summary.statusText = lanStatusSummaryTr("LAN: 再接続中");
        summary.colour = Colour::Amber;
    } else if (connecting) {
        summary.statusText = lanStatusSummaryTr("LAN: 接続中");
        summary.colour = Colour::Amber;
    } else if (probeFailed) {
        summary.statusText = lanStatusSummaryTr("LAN: 接続失敗");
        summary.colour = Colour::Red;
    } else if (repairNeeded) {
        summary.statusText = lanStatusSummaryTr("LAN: 再ペアリングが必要");
        summary.colour = Colour::Red;
    } else if (undetermined) {
        summary.statusText = lanStatusSummaryTr("LAN: 確認中");
        summary.colour = Colour::Amber;
    } else if (!peers.isEmpty()) {
        summary.statusText = lanStatusSummaryTr("LAN: オフライン");
        summary.colour = Colour::Grey;
    } else {
        summary.statusText = lanStatusSummaryTr("LAN: 相手PC未登録");
        summary.colour = Colour::Amber;
    }
    return summary;
}

QString LanConnectionStatusSummary::toolTipText() const
{
    QString text = statusText;
    if (!peerLines.isEmpty())
        text += QLatin1Char('\n') + peerLines.join(QLatin1Char('\n'));
    text += QLatin1Char('\n') + lanStatusSummaryTr("クリックでネットワーク設定を開きます");
    return text;
}

QColor LanConnectionStatusSummary::colourValue(Colour colour)
{
    switch (colour) {
    case Colour::Green:
        return QColor(46, 160, 67);
    case Colour::Amber:
        return QColor(210, 160, 30);
    case Colour::Red:
        return QColor(200, 60, 60);
    case Colour::Grey:
        return QColor(120, 120, 120);
    default:
        return QColor(140, 140, 140);
    }
}
