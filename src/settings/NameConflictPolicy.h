#pragma once

// What a copy or move inside the panels does when the destination name exists.
// Stored as "ask-overwrite", "auto-rename", "skip".
enum class NameConflictPolicy : int {
    AskOverwrite = 0,
    AutoRename = 1,
    Skip = 2,
};
