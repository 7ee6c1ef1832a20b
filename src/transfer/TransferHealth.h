#pragma once

// Health of a running transfer, carried in ProgressInfo: set by the stall
// watchdog of the execution manager (waiting, stalled, awaiting the user) and
// by the conversion of LAN progress (aborting); the local engine reports
// Normal.
enum class TransferHealth : int {
    Normal = 0,       // progress arrives
    Waiting = 1,      // no progress for 60 s or more, less than the warning time
    Stalled = 2,      // no progress for the warning time or more
    AwaitingUser = 3, // the stall dialog is open and waits for the user
    Aborting = 4,     // a cancellation is being carried out (LAN)
};
