#pragma once

#include "reservations/TransferTask.h"

// The user's answer for one planned file of a distribution: run it, leave the
// file where it is, or delete the source instead of transferring it.
struct SortConfirmationItem
{
    enum Action : int {
        Execute = 0,
        DoNotMove = 1,
        Delete = 2,
    };

    TransferTask task;
    int action = Execute;
};
