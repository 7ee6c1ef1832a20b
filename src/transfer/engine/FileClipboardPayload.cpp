#include "transfer/engine/FileClipboardPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

bool FileClipboardPayload::isRemote() const
{
    if (source.kind == FileEndpointId::Kind::Lan)
        return true;
    for (const FileClipboardItem &item : items) {
        if (item.endpoint.kind == FileEndpointId::Kind::Lan)
            return true;
    }
    return false;
}

QByteArray FileClipboardPayload::toJson() const
{
    QJsonArray itemArray;
    for (const FileClipboardItem &item : items) {
        itemArray.append(QJsonObject{{QStringLiteral("endpoint"), item.endpoint.toString()},
                                     {QStringLiteral("displayName"), item.displayName},
                                     {QStringLiteral("type"), transferItemTypeId(item.type)},
                                     {QStringLiteral("size"), item.size}});
    }
    const QJsonObject object{{QStringLiteral("operation"), operation},
                             {QStringLiteral("source"), source.toString()},
                             {QStringLiteral("sourceDisplayName"), sourceDisplayName},
                             {QStringLiteral("items"), itemArray}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FileClipboardPayload FileClipboardPayload::fromJson(const QByteArray &json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    FileClipboardPayload payload;
    const QJsonValue operationValue = object.value(QStringLiteral("operation"));
    payload.operation = operationValue.isString() ? operationValue.toString() : QStringLiteral("copy");
    payload.source = FileEndpointId::parse(object.value(QStringLiteral("source")).toString());
    payload.sourceDisplayName = object.value(QStringLiteral("sourceDisplayName")).toString();
    const QJsonArray itemArray = object.value(QStringLiteral("items")).toArray();
    for (const QJsonValue &value : itemArray) {
        const QJsonObject itemObject = value.toObject();
        FileClipboardItem item;
        item.endpoint = FileEndpointId::parse(itemObject.value(QStringLiteral("endpoint")).toString());
        item.displayName = itemObject.value(QStringLiteral("displayName")).toString();
        item.type = transferItemTypeFromId(itemObject.value(QStringLiteral("type")).toString());
        item.size = itemObject.value(QStringLiteral("size")).toVariant().toLongLong();
        payload.items.append(item);
    }
    return payload;
}
