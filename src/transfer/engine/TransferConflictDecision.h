#pragma once

#include "transfer/engine/TransferSkipReason.h"

#include <QString>

// Where one file of a transfer is written, or why it is not.
struct TransferConflictDecision
{
    bool skip = false;
    bool renamed = false;
    bool replacing = false;
    bool failed = false;
    TransferSkipReason skipReason = TransferSkipReason::None;
    QString finalPath;
    QString message;
    QString error;
};
