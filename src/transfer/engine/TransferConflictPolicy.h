#pragma once

// What a transfer does when the destination name exists. Stored as
// "skip", "autoRename", "overwrite".
enum class TransferConflictPolicy : int {
    Skip = 0,
    AutoRename = 1,
    Overwrite = 2,
};
