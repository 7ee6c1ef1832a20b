#pragma once

#include <QString>

// The enumerations the whole collection feature shares. Their numbers are
// fixed; the ids are the words written to the collection files. Readers are
// tolerant (trimmed, case-insensitive) and map every unknown word to 0.

// How a profile runs, and how a history record names the run.
enum class CollectionMode : int {
    Preview = 0,
    Copy = 1,
    Move = 2,
};

// How a remote file compares with the local destination.
enum class CollectionCompareStatus : int {
    RemoteOnly = 0,
    Same = 1,
    Different = 2,
    Conflict = 3,
    Ignored = 4,
    NeedsVerification = 5,
};

// What a run does with one remote file (never written to a file).
enum class CollectionPlannedAction : int {
    None = 0,
    Copy = 1,
    Move = 2,
    Skip = 3,
    NeedsVerification = 4,
};

// The outcome of a run for one remote file.
enum class CollectionItemResult : int {
    None = 0,
    Transferred = 1,
    Previewed = 2,
    Skipped = 3,
    SkippedChanged = 4,
    SkippedMissing = 5,
    SkippedConflict = 6,
    Failed = 7,
    Cancelled = 8,
    DeleteSucceeded = 9,
    DeleteFailed = 10,
    PendingDelete = 11,
};

// How a file already present locally is recognised as the same file.
enum class CollectionExistingCheckMode : int {
    SizeAndMtime = 0,
    HashWhenNeeded = 1,
};

QString collectionModeId(CollectionMode mode);
CollectionMode collectionModeFromId(const QString &id);
QString collectionModeLabel(CollectionMode mode);

QString collectionCompareStatusId(CollectionCompareStatus status);
CollectionCompareStatus collectionCompareStatusFromId(const QString &id);
QString collectionCompareStatusLabel(CollectionCompareStatus status);

QString collectionPlannedActionLabel(CollectionPlannedAction action);

QString collectionItemResultId(CollectionItemResult result);
CollectionItemResult collectionItemResultFromId(const QString &id);

// "sizeAndMtime" or "hashWhenNeeded"; only the exact word "hashWhenNeeded"
// reads as the second.
QString collectionExistingCheckModeId(CollectionExistingCheckMode mode);
CollectionExistingCheckMode collectionExistingCheckModeFromId(const QString &id);
