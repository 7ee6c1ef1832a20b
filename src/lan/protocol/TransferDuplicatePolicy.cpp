#include "lan/protocol/TransferDuplicatePolicy.h"

QString transferDuplicatePolicyId(TransferDuplicatePolicy policy)
{
    switch (policy) {
    case TransferDuplicatePolicy::Overwrite:
        return QStringLiteral("overwrite");
    case TransferDuplicatePolicy::Skip:
        return QStringLiteral("skip");
    case TransferDuplicatePolicy::Rename:
        return QStringLiteral("rename");
    case TransferDuplicatePolicy::Ask:
        break;
    }
    return QStringLiteral("ask");
}

TransferDuplicatePolicy transferDuplicatePolicyFromId(const QString &id)
{
    if (id == QLatin1String("overwrite"))
        return TransferDuplicatePolicy::Overwrite;
    if (id == QLatin1String("skip"))
        return TransferDuplicatePolicy::Skip;
    if (id == QLatin1String("rename") || id == QLatin1String("auto-rename"))
        return TransferDuplicatePolicy::Rename;
    return TransferDuplicatePolicy::Ask;
}
