#include "lan/session/LanSession.h"

#include "lan/protocol/LanPathSafety.h"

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
