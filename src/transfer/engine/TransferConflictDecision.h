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
    // Resumed work: the file at the destination is the one an interrupted
    // run of the same job wrote. Also a skip, for any caller that does not
    // know resumed work; those that do count it as done.
    bool alreadyDone = false;
    // An alreadyDone file that only its size and the time it was written
    // tie to the interrupted run: counted done, but no proof for its
    // source to go on.
    bool unproven = false;
    TransferSkipReason skipReason = TransferSkipReason::None;
    QString finalPath;
    QString message;
    QString error;
};
