#include "orchestration/TransferRecoveryState.h"

QString TransferRecoveryState::sourceDisplay() const
{
    if (items.isEmpty())
        return QString();
    const TransferReservationItem &first = items.constFirst();
    return !first.sourceDisplay.isEmpty() ? first.sourceDisplay : first.summaryText();
}

QString TransferRecoveryState::destinationDisplay() const
{
    if (items.isEmpty())
        return QString();
    const TransferReservationItem &first = items.constFirst();
    return !first.destinationDisplay.isEmpty() ? first.destinationDisplay : first.destinationDir;
}

TransferOperation TransferRecoveryState::operation() const
{
    return items.isEmpty() ? TransferOperation::Copy : items.constFirst().operation;
}

TransferConflictPolicy TransferRecoveryState::conflictPolicy() const
{
    return items.isEmpty() ? TransferConflictPolicy::Skip : items.constFirst().conflictPolicy;
}
