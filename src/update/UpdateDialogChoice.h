#pragma once

// What the user chose in the update dialog (stored as its int value).
enum class UpdateDialogChoice : int {
    None = 0, // closed without a button
    AutoUpdate = 1,
    ManualUpdate = 2,
    Later = 3,
    SkipVersion = 4,
};
