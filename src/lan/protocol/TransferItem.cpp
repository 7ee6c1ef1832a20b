#include "lan/protocol/TransferItem.h"

#include "lan/protocol/LanWireNumber.h"

QJsonObject TransferItem::toJson() const
{
    QJsonObject object = extra;
    object.insert(QStringLiteral("relativePath"), relativePath);
    object.insert(QStringLiteral("type"), transferItemTypeId(type));
    object.insert(QStringLiteral("size"), size);
    object.insert(QStringLiteral("modifiedTime"), modifiedTime);
    if (expectedMetadata) {
        object.insert(QStringLiteral("expectedMetadata"), true);
        object.insert(QStringLiteral("expectedSize"), size);
        object.insert(QStringLiteral("expectedModifiedTime"), modifiedTime);
    }
    if (!hash.isEmpty())
        object.insert(QStringLiteral("hash"), hash);
    if (!fileId.isEmpty())
        object.insert(QStringLiteral("fileId"), fileId);
    if (syncVersion != 0)
        object.insert(QStringLiteral("syncVersion"), syncVersion);
    return object;
}

TransferItem TransferItem::fromJson(const QJsonObject &object)
{
    TransferItem item;
    item.extra = object;
    item.relativePath = object.value(QStringLiteral("relativePath")).toString();
    item.type = transferItemTypeFromId(object.value(QStringLiteral("type")).toString());
    item.size = LanWireNumber::toInt64(object.value(QStringLiteral("size")), 0);
    item.modifiedTime = LanWireNumber::toInt64(object.value(QStringLiteral("modifiedTime")), 0);
    if (item.modifiedTime == 0)
        item.modifiedTime = LanWireNumber::toInt64(object.value(QStringLiteral("modifiedTimeMs")), 0);

    bool expectedSet = false;
    if (object.contains(QStringLiteral("expectedSize"))) {
        item.size = LanWireNumber::toInt64(object.value(QStringLiteral("expectedSize")), item.size);
        expectedSet = true;
    }
    if (object.contains(QStringLiteral("expectedModifiedTime"))) {
        item.modifiedTime = LanWireNumber::toInt64(object.value(QStringLiteral("expectedModifiedTime")),
                                                   item.modifiedTime);
        expectedSet = true;
    }
    item.expectedMetadata = expectedSet || object.value(QStringLiteral("expectedMetadata")).toBool(false);

    item.hash = object.value(QStringLiteral("hash")).toString();
    item.fileId = object.value(QStringLiteral("fileId")).toString();
    item.syncVersion = LanWireNumber::toInt64(object.value(QStringLiteral("syncVersion")), 0);

    for (const char *key : {"relativePath", "type", "size", "modifiedTime", "modifiedTimeMs", "expectedMetadata",
                            "expectedSize", "expectedModifiedTime", "hash", "fileId", "syncVersion"})
        item.extra.remove(QLatin1String(key));
    return item;
}
