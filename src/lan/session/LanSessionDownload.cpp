#include "lan/session/LanSession.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanPathSafety.h"

#include <QDir>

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
}
