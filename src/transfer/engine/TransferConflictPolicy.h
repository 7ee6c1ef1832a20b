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
