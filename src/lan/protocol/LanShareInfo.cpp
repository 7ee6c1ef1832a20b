#include "lan/protocol/LanShareInfo.h"

#include <QJsonValue>

QJsonObject LanShareInfo::toPublicJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("displayName"), displayName);
    o.insert(QStringLiteral("permissions"), lanSharePermissionId(permissions));
    o.insert(QStringLiteral("writable"), writable);
    return o;
}

LanShareInfo LanShareInfo::fromPublicJson(const QJsonObject &object)
{
    LanShareInfo info;
    info.id = object.value(QStringLiteral("id")).toString();
    info.displayName = object.value(QStringLiteral("displayName")).toString();
    info.permissions = lanSharePermissionFromId(object.value(QStringLiteral("permissions")).toString());
    const QJsonValue writable = object.value(QStringLiteral("writable"));
    info.writable = writable.isBool() ? writable.toBool() : info.permissions == LanSharePermission::ReadWrite;
    if (info.displayName.isEmpty())
        info.displayName = info.id;
    return info;
}
