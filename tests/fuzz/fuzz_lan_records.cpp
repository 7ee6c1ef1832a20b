// Wire records from arbitrary JSON: reading never crashes, and
// fromJson → toJson → fromJson → toJson is stable.
#include "lan/protocol/RemoteFileEntry.h"
#include "lan/protocol/TransferRequest.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();

    const QJsonObject entry = RemoteFileEntry::fromJson(object).toJson();
    if (RemoteFileEntry::fromJson(entry).toJson() != entry)
        abort();

    const QJsonObject item = TransferItem::fromJson(object).toJson();
    if (TransferItem::fromJson(item).toJson() != item)
        abort();

    const TransferRequest request = TransferRequest::fromJson(object);
    if (request.fileCount() + request.directoryCount() != request.items.size() || request.totalBytes() < 0)
        abort();
    const QJsonObject written = request.toJson(true);
    if (TransferRequest::fromJson(written).toJson(true) != written)
        abort();
    // Without items the counts cannot be derived again; the object must
    // still carry no items and be stable from then on.
    const QJsonObject withoutItems = request.toJson(false);
    if (withoutItems.contains(QStringLiteral("items")))
        abort();
    const QJsonObject again = TransferRequest::fromJson(withoutItems).toJson(false);
    if (TransferRequest::fromJson(again).toJson(false) != again)
        abort();
    return 0;
}
