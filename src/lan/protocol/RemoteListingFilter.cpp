#include "lan/protocol/RemoteListingFilter.h"

#include "transfer/LanPathSafety.h"

namespace {

// Control characters removed so that a reason stays one log line.
QString remoteListingFilterPrintable(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out.append(c.category() == QChar::Other_Control ? QChar(u'?') : c);
    return out.left(200);
}

} // namespace

bool RemoteListingFilter::isListableName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    // A drive path ("C:", "c:name") would be absolute on the peer's side.
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter() && name.at(0).unicode() < 128)
        return false;
    return true;
}

QList<RemoteFileEntry> RemoteListingFilter::safeEntries(const QString &shareId, const QString &folder,
                                                        const QList<RemoteFileEntry> &entries, QStringList *dropped)
{
    const QString base = LanPathSafety::toProtocolPath(folder);
    QList<RemoteFileEntry> kept;
    kept.reserve(entries.size());
    for (const RemoteFileEntry &entry : entries) {
        QString reason;
        if (!isListableName(entry.name)) {
            reason = QStringLiteral("unsafe name");
        } else if (entry.type != RemoteEntryType::File && entry.type != RemoteEntryType::Directory) {
            reason = QStringLiteral("not a file or folder");
        } else if (!entry.shareId.isEmpty() && entry.shareId != shareId) {
            reason = QStringLiteral("another share");
        } else {
            const QString expected = base.isEmpty() ? entry.name : base + QLatin1Char('/') + entry.name;
            if (entry.relativePath != expected)
                reason = QStringLiteral("path outside the listed folder");
        }
        if (reason.isEmpty()) {
            kept.append(entry);
            continue;
        }
        if (dropped)
            dropped->append(reason + QStringLiteral(": \"") + remoteListingFilterPrintable(entry.name)
                            + QStringLiteral("\" (") + remoteListingFilterPrintable(entry.relativePath)
                            + QLatin1Char(')'));
    }
    return kept;
}
