#pragma once

#include <QString>

// What a transfer does when the destination name exists. Stored as
// "skip", "autoRename", "overwrite".
enum class TransferConflictPolicy : int {
    Skip = 0,
    AutoRename = 1,
    Overwrite = 2,
};

// The stored and wire word of a policy (anything unknown reads as skip).
inline QString transferConflictPolicyId(TransferConflictPolicy policy)
{
    switch (policy) {
    case TransferConflictPolicy::AutoRename:
        return QStringLiteral("autoRename");
    case TransferConflictPolicy::Overwrite:
        return QStringLiteral("overwrite");
    default:
        return QStringLiteral("skip");
    }
}

// The policy a peer or a stored text names: trimmed and lower-cased,
// "autorename", "auto_rename", "auto-rename" and "rename" rename,
// "overwrite" overwrites, everything else (the empty text too) skips.
inline TransferConflictPolicy transferConflictPolicyFromId(const QString &id)
{
    const QString text = id.trimmed().toLower();
    if (text == QLatin1String("autorename") || text == QLatin1String("auto_rename")
        || text == QLatin1String("auto-rename") || text == QLatin1String("rename"))
        return TransferConflictPolicy::AutoRename;
    if (text == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}
