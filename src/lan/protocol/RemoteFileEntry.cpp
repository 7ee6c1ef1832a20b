#include "lan/protocol/RemoteFileEntry.h"

#include "lan/protocol/LanPathSafety.h"
#include "lan/protocol/LanWireNumber.h"

namespace {
// The first key, or the second when the first yields 0.
qint64 remoteEntryTime(const QJsonObject &object, const QString &key, const QString &alternative)
{
    const qint64 value = LanWireNumber::toInt64(object.value(key), 0);
    return value != 0 ? value : LanWireNumber::toInt64(object.value(alternative), 0);
}
} // namespace

QJsonObject RemoteFileEntry::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("relativePath"), LanPathSafety::toProtocolPath(relativePath));
    object.insert(QStringLiteral("shareId"), shareId);
    object.insert(QStringLiteral("type"), remoteEntryTypeId(type));
    object.insert(QStringLiteral("size"), size);
    object.insert(QStringLiteral("modifiedTime"), modifiedTime);
    if (createdTime > 0)
        object.insert(QStringLiteral("createdTime"), createdTime);
    object.insert(QStringLiteral("readable"), readable);
    object.insert(QStringLiteral("writable"), writable);
    if (freeBytes >= 0)
        object.insert(QStringLiteral("freeBytes"), freeBytes);
    return object;
}

RemoteFileEntry RemoteFileEntry::fromJson(const QJsonObject &object)
{
    RemoteFileEntry entry;
    entry.name = object.value(QStringLiteral("name")).toString();
    entry.shareId = object.value(QStringLiteral("shareId")).toString();
    entry.relativePath = LanPathSafety::toProtocolPath(object.value(QStringLiteral("relativePath")).toString());
    entry.type = remoteEntryTypeFromId(object.value(QStringLiteral("type")).toString());
    entry.size = LanWireNumber::toInt64(object.value(QStringLiteral("size")), 0);
    entry.modifiedTime = remoteEntryTime(object, QStringLiteral("modifiedTime"), QStringLiteral("modifiedTimeMs"));
    entry.createdTime = remoteEntryTime(object, QStringLiteral("createdTime"), QStringLiteral("createdTimeMs"));
    entry.readable = object.value(QStringLiteral("readable")).toBool(true);
    entry.writable = object.value(QStringLiteral("writable")).toBool(false);
    if (object.contains(QStringLiteral("freeBytes")))
        entry.freeBytes = LanWireNumber::toInt64(object.value(QStringLiteral("freeBytes")), -1);
    if (entry.name.isEmpty()) {
        const qsizetype slash = entry.relativePath.lastIndexOf(QLatin1Char('/'));
        entry.name = slash < 0 ? entry.relativePath : entry.relativePath.mid(slash + 1);
    }
    return entry;
}
