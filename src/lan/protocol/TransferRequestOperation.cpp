#include "lan/protocol/TransferRequestOperation.h"

QString transferRequestOperationId(TransferRequestOperation operation)
{
    switch (operation) {
    case TransferRequestOperation::Sync:
        return QStringLiteral("sync");
    case TransferRequestOperation::Mirror:
        return QStringLiteral("mirror");
    case TransferRequestOperation::Copy:
        break;
    }
    return QStringLiteral("copy");
}

TransferRequestOperation transferRequestOperationFromId(const QString &id)
{
    if (id == QLatin1String("sync"))
        return TransferRequestOperation::Sync;
    if (id == QLatin1String("mirror"))
        return TransferRequestOperation::Mirror;
    return TransferRequestOperation::Copy;
}
