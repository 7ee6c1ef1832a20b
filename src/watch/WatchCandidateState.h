#pragma once

#include <QMetaType>

#include <QString>

// Where one recording stands in the folder watch. Open states (candidate to
// transferring, and skippedChanged) belong to their profile; the others are
// released and may be taken over by any profile that covers the file.
enum class WatchCandidateState : int {
    Candidate = 0,
    Recording = 1,
    WaitingStable = 2,
    Ready = 3,
    Planning = 4,
    Transferring = 5,
    Completed = 6,
    SkippedChanged = 7,
    Failed = 8,
    SkippedConflict = 9,
    Ignored = 10,
    PreviewCompleted = 11,
};

// "candidate", "recording", ..., "previewCompleted"; "candidate" for any
// value outside the enumeration.
QString watchCandidateStateId(WatchCandidateState state);
// Trimmed and compared in lower case; "previewed" is an alias of
// previewCompleted; anything unrecognised (the empty text included) gives
// Candidate.
WatchCandidateState watchCandidateStateFromId(const QString &id);
// False for completed, failed, skippedConflict, ignored and previewCompleted.
bool watchCandidateStateIsOpen(WatchCandidateState state);

// Carried in QVariant (test tables, queued signals).
Q_DECLARE_METATYPE(WatchCandidateState)
