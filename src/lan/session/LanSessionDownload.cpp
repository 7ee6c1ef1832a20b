#include "lan/session/LanSession.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanWireNumber.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>

// The client's own bound on a download: the host chooses the paths of the
// items it sends, so the client writes only where its request asked for.

namespace {
bool lanSessionDownloadAtOrBelow(const QString &path, const QString &base, bool below)
{
    if (base.isEmpty())
        return false;
    if (path == base)
        return true;
    return below && path.startsWith(base + QLatin1Char('/'));
}
} // namespace

bool LanSession::downloadPathRequested(const TransferRequest &request, const QString &relativePath)
{
    const QString path = LanPathSafety::toProtocolPath(relativePath);
    QString reason;
    if (path.isEmpty() || !LanPathSafety::isSafeRelativePath(path, &reason))
        return false;
    for (const TransferItem &item : request.items) {
        const QString destination
            = LanPathSafety::toProtocolPath(item.extra.value(QStringLiteral("destinationRelativePath")).toString());
        const bool folder = item.type == TransferItemType::Directory;
        if (!destination.isEmpty()) {
            // A named destination: the file itself, or the content of a folder.
            if (lanSessionDownloadAtOrBelow(path, destination, folder))
                return true;
            continue;
        }
        // No destination named: the host enumerates the item, which lands
        // under its own path or under its own last name.
        const QString source = LanPathSafety::toProtocolPath(item.relativePath);
        const QString leaf = source.section(QLatin1Char('/'), -1);
        if (lanSessionDownloadAtOrBelow(path, source, true) || lanSessionDownloadAtOrBelow(path, leaf, true))
            return true;
    }
    return false;
}

std::function<bool(const QString &)> LanSession::downloadPathMatcher(const TransferRequest &request)
{
    // A path is requested when it is one of `exact`, or lies below one of
    // `below`: the same rule as downloadPathRequested, looked up by the
    // path's own ancestors instead of by every item of the request.
    QSet<QString> exact;
    QSet<QString> below;
    for (const TransferItem &item : request.items) {
        const QString destination
            = LanPathSafety::toProtocolPath(item.extra.value(QStringLiteral("destinationRelativePath")).toString());
        if (!destination.isEmpty()) {
            exact.insert(destination);
            if (item.type == TransferItemType::Directory)
                below.insert(destination);
            continue;
        }
        const QString source = LanPathSafety::toProtocolPath(item.relativePath);
        const QString leaf = source.section(QLatin1Char('/'), -1);
        for (const QString &base : {source, leaf}) {
            if (base.isEmpty())
                continue;
            exact.insert(base);
            below.insert(base);
        }
    }
    return [exact, below](const QString &relativePath) {
        const QString path = LanPathSafety::toProtocolPath(relativePath);
        QString reason;
        if (path.isEmpty() || !LanPathSafety::isSafeRelativePath(path, &reason))
            return false;
        if (exact.contains(path))
            return true;
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0; slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
            if (below.contains(path.left(slash)))
                return true;
        }
        return false;
    };
}

TransferDuplicatePolicy LanSession::downloadDuplicatePolicy(const TransferRequest &request)
{
    switch (conflictPolicyFromWire(request.extra.value(QStringLiteral("conflictPolicy")).toString())) {
    case TransferConflictPolicy::AutoRename:
        return TransferDuplicatePolicy::Rename;
    case TransferConflictPolicy::Overwrite:
        return TransferDuplicatePolicy::Overwrite;
    default:
        return TransferDuplicatePolicy::Skip;
    }
}

void LanSession::startOutgoingDownload(const TransferRequest &request)
{
    m_request = request;
    m_fileOutcomes.clear();
    m_executionId = request.extra.value(QStringLiteral("executionId")).toString();
    m_downloadRequested = true;
    m_receiveRoot = QDir::cleanPath(request.destinationHint);
    m_busyShareId = request.extra.value(QStringLiteral("shareId")).toString();
    m_progress.requestId = request.requestId.toString(QUuid::WithoutBraces);
    m_progress.phase = PlanningPhase::ExchangingManifest;
    m_progress.direction = TransferDirection::Receive;
    m_progress.status = TransferSessionStatus::Connecting;
    m_progress.itemCount = qint32(request.items.size());
    m_progress.totalFiles = request.fileCount();
    m_progress.totalBytes = request.totalBytes();
    m_progress.message = tr("接続しています...");
    const qint64 now = LanClock::nowMs();
    m_progressStartMs = now;
    m_lastProgressMs = now;
    emitProgress();
    logSessionEvent(QStringLiteral("OutgoingDownload connecting"));
    if (m_authenticated)
        sendDownloadRequest(); // a link already proved (keyed directly)
    else
        sendHello(); // the request follows once the peer is authenticated
}

void LanSession::sendDownloadRequest()
{
    if (m_kind != LanSessionKind::OutgoingDownload || m_sessionFinished || m_manifestMode)
        return;
    beginManifestSend();
}

void LanSession::acceptDownloadOffer(const QJsonObject &body)
{
    // One offer answers the request; a second one is not ours to take.
    if (m_kind != LanSessionKind::OutgoingDownload || m_pushReceiver || m_offerPending || m_sessionFinished)
        return;
    // The offer names no items and may name any policy: the client keeps
    // its own request, and writes only where that request asked.
    m_progress.direction = TransferDirection::Receive;
    m_progress.peerDeviceId = m_remoteDevice.deviceId;
    m_progress.peerName = m_remoteDevice.deviceName;
    if (body.contains(QStringLiteral("itemCount")))
        m_progress.itemCount = body.value(QStringLiteral("itemCount")).toInt();
    if (body.contains(QStringLiteral("fileCount")))
        m_progress.totalFiles = body.value(QStringLiteral("fileCount")).toInt();
    if (body.contains(QStringLiteral("totalBytes")))
        m_progress.totalBytes = LanWireNumber::toInt64(body.value(QStringLiteral("totalBytes")), 0);
    m_progress.status = TransferSessionStatus::WaitingAccept;
    m_sortDistribution = m_request.extra.value(QStringLiteral("sortDistribution")).toBool(false);
    m_activityRequestId = m_request.extra.value(QStringLiteral("activityRequestId")).toString();
    logSessionEvent(QStringLiteral("download offer received items=%1").arg(m_progress.itemCount));
    emit securityEvent(QStringLiteral("Transfer offered"), m_remoteDevice.deviceName);
    m_offerPending = true;
    respondToOffer(true, m_receiveRoot, downloadDuplicatePolicy(m_request), LanSettings::verifyHash());
}

void LanSession::handleDownloadRequest(const QJsonObject &body)
{
    if (!ensureAuthenticated(QStringLiteral("ダウンロード"), true))
        return;
    // Only a host answers, and one request per session.
    if (m_kind != LanSessionKind::Incoming || m_manifestMode || m_ioBusy || m_pushSender || m_pushReceiver)
        return;
    logSessionEvent(QStringLiteral("Remote received legacy DownloadRequest"));
    m_manifestSendPaused = false;
    m_manifestItems.clear();
    m_manifestMode = true;
    m_manifestValidated = false;
    m_manifestNextIndex = 0;
    m_manifestChunksSent = 0;
    m_manifestBytesSent = 0;
    m_progress.requestId = body.value(QStringLiteral("requestId")).toString();
    m_manifestShareId = body.value(QStringLiteral("shareId")).toString();
    m_manifestDirection = QStringLiteral("download");
    m_manifestDownload = true;
    if (!m_busyShareMarked)
        m_busyShareId = m_manifestShareId;
    m_sortDistribution = body.value(QStringLiteral("sortDistribution")).toBool(false);
    m_activityRequestId = body.value(QStringLiteral("activityRequestId")).toString();
    const QJsonArray items = body.value(QStringLiteral("items")).toArray();
    // The same bound as a manifest sent in chunks.
    if (items.size() > LanTransferManifest::maxManifestItems()) {
        LanTransferManifest::ValidateResult refused;
        refused.errorCode = QStringLiteral("operation_failed");
        refused.errorMessage = tr("転送する項目が多すぎます。");
        applyManifestValidateResult(refused);
        return;
    }
    m_manifestItems.reserve(items.size());
    for (const QJsonValue &entry : items)
        m_manifestItems.append(LanTransferManifest::itemFromEntry(entry.toObject()));
    startManifestValidationWorker();
}
