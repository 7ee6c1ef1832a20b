#include "transfer/TransferItemType.h"

QString transferItemTypeId(TransferItemType type)
{
    return type == TransferItemType::Directory ? QStringLiteral("directory") : QStringLiteral("file");
}

TransferItemType transferItemTypeFromId(const QString &id)
{
    if (id == QLatin1String("directory") || id == QLatin1String("dir") || id == QLatin1String("folder"))
        return TransferItemType::Directory;
    return TransferItemType::File;
}
