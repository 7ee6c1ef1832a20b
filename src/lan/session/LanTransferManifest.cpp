#include "lan/session/LanTransferManifest.h"

#include <atomic>

#include "lan/protocol/LanItemEnumerator.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanWireNumber.h"
#include "transfer/TransferItemType.h"
#include "platform/NativeStat.h"
#include "platform/PathKey.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <QDir>
#include <QJsonDocument>

namespace {

LanTransferManifest::ValidateResult lanManifestFail(LanTransferManifest::ValidateResult result, const QString &code,
                                                    const QString &message = QString())
{
    result.ok = false;
    result.items.clear();
    result.errorCode = code;
    result.errorMessage = message.isEmpty() ? LanProtocol::userErrorMessage(code) : message;
    return result;
}

} // namespace

QJsonObject LanTransferManifest::itemToEntry(const TransferItem &item)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("relativePath"), item.relativePath);
    entry.insert(QStringLiteral("type"), transferItemTypeId(item.type));
    if (item.expectedMetadata || item.size != 0 || item.modifiedTime != 0) {
        entry.insert(QStringLiteral("expectedSize"), double(item.size));
        entry.insert(QStringLiteral("expectedModifiedTime"), double(item.modifiedTime));
    }
    const QString destination = item.extra.value(QStringLiteral("destinationRelativePath")).toString();
    if (!destination.isEmpty())
        entry.insert(QStringLiteral("destinationRelativePath"), destination);
    return entry;
}

TransferItem LanTransferManifest::itemFromEntry(const QJsonObject &entry)
{
    TransferItem item;
    item.relativePath = entry.value(QStringLiteral("relativePath")).toString();
    item.type = transferItemTypeFromId(entry.value(QStringLiteral("type")).toString());
    const bool hasSize = entry.contains(QStringLiteral("expectedSize"));
    const bool hasTime = entry.contains(QStringLiteral("expectedModifiedTime"));
    if (hasSize || hasTime) {
        item.size = LanWireNumber::toInt64(entry.value(QStringLiteral("expectedSize")), 0);
        item.modifiedTime = LanWireNumber::toInt64(entry.value(QStringLiteral("expectedModifiedTime")), 0);
        item.expectedMetadata = item.type == TransferItemType::File;
    }
    const QString destination = entry.value(QStringLiteral("destinationRelativePath")).toString();
    if (!destination.isEmpty())
        item.extra.insert(QStringLiteral("destinationRelativePath"), destination);
    return item;
}

QJsonArray LanTransferManifest::chunkAt(const QList<TransferItem> &items, int startIndex, qint64 *bytes,
                                        bool *oversized)
{
    QJsonArray entries;
    qint64 total = 0;
    bool alone = false;
    for (int i = qMax(0, startIndex); i < items.size() && entries.size() < kMaxChunkEntries; ++i) {
        const QJsonObject entry = itemToEntry(items.at(i));
        const qint64 size = QJsonDocument(entry).toJson(QJsonDocument::Compact).size();
        if (!entries.isEmpty() && total + size > kMaxChunkBytes)
            break;
        entries.append(entry);
        total += size;
        if (size > kMaxChunkBytes) {
            alone = true;
            break;
        }
    }
    if (bytes)
        *bytes = total;
    if (oversized)
        *oversized = alone;
    return entries;
}

namespace {
std::atomic<int> g_lanManifestMaxItemsOverride{0};
} // namespace

int LanTransferManifest::maxManifestItems()
{
    const int override = g_lanManifestMaxItemsOverride.load();
    return override > 0 ? override : kMaxManifestItems;
}

void LanTransferManifest::setMaxManifestItemsForTesting(int count)
{
    g_lanManifestMaxItemsOverride.store(count);
}

int LanTransferManifest::reserveHint(qint64 announcedCount)
{
    return int(qBound(qint64(0), announcedCount, qint64(kMaxReservedItems)));
}

LanTransferManifest::ValidateResult LanTransferManifest::validate(const ValidateIo &io,
                                                                  const std::atomic<bool> *cancel)
{
    ValidateResult result;
    const bool toOwnPc = !io.download && io.shareId.isEmpty();
    if (!toOwnPc) {
        if (io.rootPath.isEmpty())
            return lanManifestFail(result, QStringLiteral("share_not_found"));
        if (!io.download && !io.writable)
            return lanManifestFail(result, QStringLiteral("not_writable"));
    }
    const QString root = QDir::cleanPath(io.rootPath);
    QList<QString> toEnumerate;
    QList<TransferItem> accepted;
    accepted.reserve(io.items.size());
    for (const TransferItem &entry : io.items) {
        if (cancel && cancel->load())
            return lanManifestFail(result, QStringLiteral("cancelled"));
        if (toOwnPc) {
            // No folder yet: the text must pass the rules; every write
            // later resolves it below the chosen folder again.
            if (!LanPathSafety::isSafeRelativePath(entry.relativePath, nullptr))
                return lanManifestFail(result, QStringLiteral("path_unsafe"));
            accepted.append(entry);
            if (entry.type == TransferItemType::File && entry.size > 0)
                result.totalBytes += entry.size;
            continue;
        }
        // Every component below the share folder is checked for links, the
        // last one included; only the share folder itself may be one.
        const QString resolved = LanPathSafety::resolveUnderRoot(root, entry.relativePath, nullptr);
        if (resolved.isEmpty())
            return lanManifestFail(result, QStringLiteral("path_unsafe"));
        if (LanPathSafety::isSymlinkOrJunction(resolved) && !PathKey::equal(QDir::cleanPath(resolved), root))
            return lanManifestFail(result, QStringLiteral("path_unsafe"));
        if (!io.download) {
            accepted.append(entry);
            if (entry.type == TransferItemType::File && entry.size > 0)
                result.totalBytes += entry.size;
            continue;
        }
        const QString destination = entry.extra.value(QStringLiteral("destinationRelativePath")).toString();
        if (destination.trimmed().isEmpty()) {
            toEnumerate.append(resolved);
            continue;
        }
        const NativeStat st = NativeStat::query(
            resolved, NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime, false);
        if (!st.ok) {
            ++result.skippedMissing;
            continue;
        }
        TransferItem item;
        item.relativePath = LanPathSafety::toProtocolPath(destination);
        item.type = st.directory ? TransferItemType::Directory : TransferItemType::File;
        item.localPath = resolved;
        item.size = entry.size;
        item.modifiedTime = entry.modifiedTime;
        item.expectedMetadata = item.type == TransferItemType::File && entry.expectedMetadata;
        item.extra = entry.extra;
        item.extra.insert(QStringLiteral("sourceRelativePath"), LanPathSafety::toProtocolPath(entry.relativePath));
        if (item.type == TransferItemType::Directory) {
            item.size = 0;
            accepted.append(item);
            continue;
        }
        if (entry.expectedMetadata) {
            const SourceValidation check = SourceMetadataGuard::validatePath(
                SourceMetadataGuard::fromPlanned(entry.size, entry.modifiedTime, true), resolved);
            if (check.reason == TransferSkipReason::SourceChanged) {
                ++result.skippedChanged;
                continue;
            }
            if (check.reason == TransferSkipReason::SourceMissing) {
                ++result.skippedMissing;
                continue;
            }
        } else {
            item.size = st.size;
            item.modifiedTime = st.modifiedMs;
            item.expectedMetadata = true;
        }
        accepted.append(item);
        if (item.size > 0)
            result.totalBytes += item.size;
    }
    if (io.download && !toEnumerate.isEmpty()) {
        accepted.clear();
        result.totalBytes = 0;
        QString error;
        if (!LanItemEnumerator::enumerate(toEnumerate, cancel, &accepted, &error))
            return lanManifestFail(result, QStringLiteral("io_error"), error);
        for (const TransferItem &item : std::as_const(accepted)) {
            if (item.type == TransferItemType::File && item.size > 0)
                result.totalBytes += item.size;
        }
    }
    result.ok = true;
    result.items = accepted;
    return result;
}

QJsonObject LanTransferManifest::readyBody(const QString &requestId, const ValidateResult &result)
{
    int files = 0;
    for (const TransferItem &item : result.items) {
        if (item.type == TransferItemType::File)
            ++files;
    }
    QJsonObject body;
    body.insert(QStringLiteral("requestId"), requestId);
    body.insert(QStringLiteral("ok"), result.ok);
    body.insert(QStringLiteral("acceptedCount"), double(result.items.size()));
    body.insert(QStringLiteral("skippedCount"), result.skippedChanged + result.skippedMissing);
    body.insert(QStringLiteral("skippedChanged"), result.skippedChanged);
    body.insert(QStringLiteral("skippedMissing"), result.skippedMissing);
    body.insert(QStringLiteral("fileCount"), files);
    body.insert(QStringLiteral("totalBytes"), double(result.totalBytes));
    if (!result.ok) {
        body.insert(QStringLiteral("errorCode"), result.errorCode);
        body.insert(QStringLiteral("errorMessage"), result.errorMessage);
    }
    return body;
}
