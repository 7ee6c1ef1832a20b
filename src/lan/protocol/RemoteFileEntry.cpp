#include "lan/protocol/RemoteFileEntry.h"

#include "lan/protocol/LanCompactJson.h"
#include "transfer/LanPathSafety.h"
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

void RemoteFileEntry::appendJson(QByteArray &out) const
{
    // The keys in QJsonObject's order (sorted), so the text is the same.
    out.append('{');
    bool first = true;
    if (createdTime > 0) {
        LanCompactJson::appendKey(out, "createdTime", first);
        LanCompactJson::appendInteger(out, createdTime);
        first = false;
    }
    if (freeBytes >= 0) {
        LanCompactJson::appendKey(out, "freeBytes", first);
        LanCompactJson::appendInteger(out, freeBytes);
        first = false;
    }
    LanCompactJson::appendKey(out, "modifiedTime", first);
    LanCompactJson::appendInteger(out, modifiedTime);
    LanCompactJson::appendKey(out, "name", false);
    LanCompactJson::appendString(out, name);
    LanCompactJson::appendKey(out, "readable", false);
    LanCompactJson::appendBool(out, readable);
    LanCompactJson::appendKey(out, "relativePath", false);
    LanCompactJson::appendString(out, LanPathSafety::toProtocolPath(relativePath));
    LanCompactJson::appendKey(out, "shareId", false);
    LanCompactJson::appendString(out, shareId);
    LanCompactJson::appendKey(out, "size", false);
    LanCompactJson::appendInteger(out, size);
    LanCompactJson::appendKey(out, "type", false);
    LanCompactJson::appendString(out, remoteEntryTypeId(type));
    LanCompactJson::appendKey(out, "writable", false);
    LanCompactJson::appendBool(out, writable);
    out.append('}');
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
