#pragma once

// What the updater offers when it finds a newer release. Stored as "ask",
// "prefer-auto", "notify".
enum class UpdatePreferredAction : int {
    Ask = 0,
    PreferAuto = 1,
    Notify = 2,
};
