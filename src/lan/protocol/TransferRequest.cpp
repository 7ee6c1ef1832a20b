#include "lan/protocol/TransferRequest.h"

#include <QJsonArray>

#include <limits>

QJsonObject TransferRequest::toJson(bool includeItems) const
{
    QJsonObject object = extra;
    object.insert(QStringLiteral("requestId"), requestId.toString(QUuid::WithoutBraces));
    object.insert(QStringLiteral("sourceDeviceId"), sourceDeviceId);
    object.insert(QStringLiteral("targetDeviceId"), targetDeviceId);
    object.insert(QStringLiteral("operation"), transferRequestOperationId(operation));
    object.insert(QStringLiteral("destinationHint"), destinationHint);
    object.insert(QStringLiteral("itemCount"), qint64(items.size()));
    object.insert(QStringLiteral("fileCount"), fileCount());
    object.insert(QStringLiteral("directoryCount"), directoryCount());
    object.insert(QStringLiteral("totalBytes"), totalBytes());
    object.insert(QStringLiteral("itemsIncluded"), includeItems);
    if (includeItems) {
        QJsonArray array;
        for (const TransferItem &item : items)
            array.append(item.toJson());
        object.insert(QStringLiteral("items"), array);
    } else {
        // Items a caller put into extra would otherwise contradict the flag.
        object.remove(QStringLiteral("items"));
    }
    return object;
}

TransferRequest TransferRequest::fromJson(const QJsonObject &object)
{
    TransferRequest request;
    request.extra = object;
    request.requestId = QUuid::fromString(object.value(QStringLiteral("requestId")).toString());
    request.sourceDeviceId = object.value(QStringLiteral("sourceDeviceId")).toString();
    request.targetDeviceId = object.value(QStringLiteral("targetDeviceId")).toString();
    request.destinationHint = object.value(QStringLiteral("destinationHint")).toString();
    request.operation = transferRequestOperationFromId(object.value(QStringLiteral("operation")).toString());
    const QJsonValue items = object.value(QStringLiteral("items"));
    if (items.isArray()) {
        const QJsonArray array = items.toArray();
        request.items.reserve(array.size());
        for (const QJsonValue &value : array)
            request.items.append(TransferItem::fromJson(value.toObject()));
    }
    return request;
}

qint32 TransferRequest::fileCount() const
{
    qint32 count = 0;
    for (const TransferItem &item : items)
        count += item.type == TransferItemType::File ? 1 : 0;
    return count;
}

qint32 TransferRequest::directoryCount() const
{
    qint32 count = 0;
    for (const TransferItem &item : items)
        count += item.type == TransferItemType::Directory ? 1 : 0;
    return count;
}

qint64 TransferRequest::totalBytes() const
{
    qint64 total = 0;
    for (const TransferItem &item : items) {
        // Saturate rather than overflow on hostile sizes.
        if (item.type == TransferItemType::File && item.size > 0)
            total = item.size > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max()
                                                                          : total + item.size;
    }
    return total;
}
