#include "lan/protocol/LanSharePermission.h"

QString lanSharePermissionId(LanSharePermission permission)
{
    return permission == LanSharePermission::ReadWrite ? QStringLiteral("readwrite") : QStringLiteral("read");
}

LanSharePermission lanSharePermissionFromId(const QString &id)
{
    if (id == QLatin1String("readwrite") || id == QLatin1String("read-write") || id == QLatin1String("write"))
        return LanSharePermission::ReadWrite;
    return LanSharePermission::Read;
}
