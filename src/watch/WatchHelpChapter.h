#pragma once

// The twelve chapters of the auto-sort help, in the order the help lists
// them. Any other value stands for the overview (chapter 0).
enum class WatchHelpChapter : int {
    Overview = 0,
    FirstSetup = 1,
    FolderWatchOnly = 2,
    TvRock = 3,
    Edcb = 4,
    OtherRecorders = 5,
    SavingBatches = 6,
    Glossary = 7,
    Verification = 8,
    RecordingSafety = 9,
    MoveAndDelete = 10,
    Troubleshooting = 11,
};
