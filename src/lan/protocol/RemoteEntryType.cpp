#include "lan/protocol/RemoteEntryType.h"

QString remoteEntryTypeId(RemoteEntryType type)
{
    switch (type) {
    case RemoteEntryType::Directory:
        return QStringLiteral("directory");
    case RemoteEntryType::Share:
        return QStringLiteral("share");
    case RemoteEntryType::File:
        break;
    }
    return QStringLiteral("file");
}

RemoteEntryType remoteEntryTypeFromId(const QString &id)
{
    if (id == QLatin1String("directory") || id == QLatin1String("dir") || id == QLatin1String("folder"))
        return RemoteEntryType::Directory;
    if (id == QLatin1String("share"))
        return RemoteEntryType::Share;
    return RemoteEntryType::File;
}
