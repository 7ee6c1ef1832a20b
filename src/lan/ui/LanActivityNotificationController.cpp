#include "lan/ui/LanActivityNotificationController.h"

#include "lan/protocol/LanActivityLog.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanActivityToast.h"
#include "marquee/MarqueeSettings.h"
#include "marquee/MarqueeTextBuilder.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/TransferClock.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QWidget>

#include <algorithm>

namespace {

// Appending keeps a rich line tidy: no empty span, neighbours of one role merged.
void lanNoticeAppendSpan(MarqueeRichLine *line, const QString &text, MarqueeSpanRole role)
{
    if (text.isEmpty())
        return;
    if (!line->spans.isEmpty() && line->spans.last().role == role) {
        line->spans.last().text += text;
        return;
    }
    line->spans.append(MarqueeTextSpan{text, role});
}

void lanNoticeAppendLine(MarqueeRichLine *line, const MarqueeRichLine &more)
{
    for (const MarqueeTextSpan &span : more.spans)
        lanNoticeAppendSpan(line, span.text, span.role);
}

bool lanNoticeKeepsShowing(LanActivityPhase phase)
{
    return phase == LanActivityPhase::Started || phase == LanActivityPhase::Progress;
}

} // namespace

LanActivityNotificationController::LanActivityNotificationController(QWidget *hostWidget, QObject *parent)
    : QObject(parent)
    , m_hostWidget(hostWidget)
    , m_clock(TransferClock::system())
{
    if (hostWidget) {
        m_toast = new LanActivityToast(hostWidget, this);
        connect(m_toast, &LanActivityToast::clicked, this, &LanActivityNotificationController::onToastClicked);
    }
    qRegisterMetaType<LanRemoteActivity>("LanRemoteActivity");
    connect(LanTransferManager::instance(), &LanTransferManager::remoteActivity, this,
            &LanActivityNotificationController::onRemoteActivity, Qt::QueuedConnection);
}

LanActivityNotificationController::~LanActivityNotificationController()
{
    if (m_toast) {
        m_toast->hide();
        m_toast->deleteLater();
    }
    m_toast = nullptr;
}

LanActivityToast *LanActivityNotificationController::toast() const
{
    return m_toast.data();
}

void LanActivityNotificationController::setClock(const TransferClock *clock)
{
    m_clock = clock ? clock : TransferClock::system();
}

void LanActivityNotificationController::onToastClicked()
{
    emit openActivityRequested();
}

void LanActivityNotificationController::onRemoteActivity(const LanRemoteActivity &activity)
{
    if (lanActivityShouldAppendLog(activity))
        lanAppendActivityLog(activity);
    if (!LanSettings::notifyRemoteActivity() || !m_hostWidget)
        return;

    const qint64 now = m_clock->wallMs();
    QString title = lanActivityToastTitle(activity);
    QString body = lanActivityToastBody(activity);
    const QString id = activity.requestId.trimmed();

    bool continues = false;
    bool folded = false;
    if (!id.isEmpty()) {
        continues = m_lastRequestId == id;
    } else {
        folded = !m_lastPeer.isEmpty() && m_lastPeer == activity.peerDeviceId && m_hasLastTime
            && now - m_lastTimeMs <= kFoldWindowMs && activity.type != LanActivityType::SortDistribution
            && activity.phase == LanActivityPhase::Started;
    }
    if (!continues) {
        if (folded) {
            ++m_operationCount;
            const QString peer = activity.peerName.isEmpty() ? activity.peerDeviceId : activity.peerName;
            title = QCoreApplication::translate("QObject", "%1から操作中").arg(peer);
            body = QCoreApplication::translate("QObject", "%1\n操作 %2 件")
                       .arg(lanActivityTypeLabel(activity.type))
                       .arg(m_operationCount);
            const QString share = activity.shareName.trimmed();
            if (!share.isEmpty())
                body += QLatin1Char('\n') + QCoreApplication::translate("QObject", "共有: %1").arg(share);
        } else {
            m_lastRequestId = id;
            m_lastPeer = activity.peerDeviceId;
            m_operationCount = 1;
        }
    }
    m_lastTimeMs = now;
    m_hasLastTime = true;

    PelmoraNotificationRouter *router = PelmoraNotificationRouter::instance();
    if (!router->shouldUseMarquee()) {
        if (m_toast)
            m_toast->updateMessage(title, body, lanNoticeKeepsShowing(activity.phase) ? 0 : kFinishedToastMs);
        return;
    }

    if (m_toast)
        m_toast->hide();
    const QString key = id.isEmpty() ? QStringLiteral("lan.activity") : QStringLiteral("lan.activity:%1").arg(id);
    MarqueeMessage message = buildBoardMessage(activity, key, title, body, MarqueeSettings::lineCount());
    if (lanNoticeKeepsShowing(activity.phase)) {
        message.sticky = true;
        message.type = MarqueeMessageType::Progress;
        message.priority = 45;
        message.durationMs = kBoardProgressMs;
        router->postMarquee(message);
        return;
    }
    router->clearMarquee(key);
    const QString line2 = marqueeRemoteActivityLine2(activity);
    const QString text = line2.isEmpty() ? body : line2;
    switch (activity.phase) {
    case LanActivityPhase::Failed:
    case LanActivityPhase::Rejected:
        router->notifyError(message.line1, text, key, kBoardEndMs);
        break;
    case LanActivityPhase::Cancelled:
        router->notifyWarning(message.line1, text, key, kBoardEndMs);
        break;
    default:
        router->notifySuccess(message.line1, text, key, kBoardEndMs);
        break;
    }
}

MarqueeRichLine LanActivityNotificationController::detailSpans(const LanRemoteActivity &activity)
{
    MarqueeRichLine detail;
    const QString share = activity.shareName.trimmed();
    if (!share.isEmpty())
        lanNoticeAppendSpan(&detail, share, MarqueeSpanRole::FolderName);
    const QString path = activity.relativePath.trimmed();
    if (!path.isEmpty()) {
        if (!detail.text().isEmpty())
            lanNoticeAppendSpan(&detail, QStringLiteral(" / "), MarqueeSpanRole::Plain);
        lanNoticeAppendSpan(&detail, path, MarqueeSpanRole::FileName);
    }
    if (activity.totalCount > 0) {
        if (!detail.text().isEmpty())
            lanNoticeAppendSpan(&detail, QStringLiteral(" / "), MarqueeSpanRole::Plain);
        if (activity.doneCount < 1)
            lanNoticeAppendSpan(&detail,
                                QCoreApplication::translate("LanActivityNotificationController", "%1件")
                                    .arg(activity.totalCount),
                                MarqueeSpanRole::Number);
        else
            lanNoticeAppendSpan(&detail, QStringLiteral("%1 / %2").arg(activity.doneCount).arg(activity.totalCount),
                                MarqueeSpanRole::Number);
    }
    return detail;
}

MarqueeMessage LanActivityNotificationController::buildBoardMessage(const LanRemoteActivity &activity,
                                                                    const QString &key, const QString &title,
                                                                    const QString &body, int lineCount)
{
    MarqueeMessage message;
    message.key = key;
    message.durationMs = kBoardProgressMs;
    message.type = MarqueeMessageType::Info;
    message.priority = 40;
    const QString lineA = marqueeRemoteActivityLine1(activity);
    const QString lineB = marqueeRemoteActivityLine2(activity);
    const QString peer = activity.peerName.trimmed();
    const MarqueeRichLine detail = detailSpans(activity);
    const bool detailHasText = !detail.text().isEmpty();
    const QString ideographicSpace = QStringLiteral("\u3000");

    switch (std::clamp(lineCount, 1, 3)) {
    case 1: {
        message.line1 = lineB.isEmpty() ? lineA : QStringLiteral("%1\u3000%2").arg(lineA, lineB);
        MarqueeRichLine rich = marqueePeerPrefixedLine(lineA, peer);
        if (detailHasText) {
            lanNoticeAppendSpan(&rich, ideographicSpace, MarqueeSpanRole::Plain);
            lanNoticeAppendLine(&rich, detail);
        } else if (!lineB.isEmpty()) {
            lanNoticeAppendSpan(&rich, ideographicSpace, MarqueeSpanRole::Plain);
            lanNoticeAppendLine(&rich, marqueePeerPrefixedLine(lineB, QString()));
        }
        message.richLine1 = rich;
        break;
    }
    case 2: {
        message.line1 = lineA;
        message.line2 = !lineB.isEmpty() ? lineB
                                         : body.trimmed().replace(QStringLiteral("\r\n"), ideographicSpace)
                                               .replace(QLatin1Char('\n'), ideographicSpace)
                                               .replace(QLatin1Char('\r'), ideographicSpace);
        message.richLine1 = marqueePeerPrefixedLine(lineA, peer);
        message.richLine2 = detailHasText ? detail : marqueePeerPrefixedLine(message.line2, QString());
        break;
    }
    default: {
        message.line1 = lineA;
        const QString status = activity.detail.trimmed();
        message.line2 = status.isEmpty() ? title : status;
        message.line3 = lineB;
        message.richLine1 = marqueePeerPrefixedLine(lineA, peer);
        message.richLine3 = detailHasText ? detail : marqueePeerPrefixedLine(lineB, QString());
        break;
    }
    }
    marqueeFillMissingRichFromPlain(&message);
    return message;
}
