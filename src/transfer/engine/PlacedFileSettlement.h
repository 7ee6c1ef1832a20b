#pragma once

#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/SourceMetadataSnapshot.h"

#include <QString>

// Finishes, at a later start, the file of a run that was killed once its copy
// was in place under its final name, from what that run recorded before the
// rename: a move whose source is still exactly what was read loses its
// source, a copy counts as done. The run's own copy goes only when its own
// source (the same file: file system, inode and birth) is still there and
// changed, so that the recording is filed again whole. Another file at the
// source's name (a later recording given the same name) is another
// recording: it and the run's copy both stay. Records whose share or disk is
// not there (not mounted yet, another file system in its place, a daemon
// that died) or does not answer wait: nothing is decided from what cannot be
// seen. Runs where the paths may be looked at (a share's own thread).
class PlacedFileSettlement
{
public:
    enum class Outcome {
        NotPlaced,     // the recorded file is not at its final name: nothing done
        MoveFinished,  // the source was deleted (or was gone already); the copy stays
        CopyDone,      // a copy whose source is as read: nothing to do again
        CopyDropped,   // the source changed: the run's copy went, the source stays whole
        AnotherFile,   // another file holds the source's name: it and the copy both stay
        OutOfReach,    // the share or disk of the source or copy is not there: wait for it
        Undecided,     // a delete failed: both stay
    };
    // What lies at a record's source path now.
    enum class SourceNow {
        Unchanged, // the very file read, as it was read
        Changed,   // the very file read, changed since
        Another,   // another file (another inode or birth, or another file system)
        Missing,   // nothing there
        Unknown,   // the look failed
    };

    PlacedFileSettlement() = delete;

    // *logLine: one "[Recovery]" line that says what was found and done.
    static Outcome settle(const PlacedFileRecord &record, QString *logLine);
    // True when the outcome ends the record (it is spent): anything but
    // OutOfReach.
    static bool isFinal(Outcome outcome) { return outcome != Outcome::OutOfReach; }
    static SourceNow lookAtSource(const PlacedFileRecord &record, SourceMetadataSnapshot *current);
    // Removes the file at the record's final name when it is the recorded
    // one; false when it is not (or could not be removed).
    static bool dropPlacedFile(const PlacedFileRecord &record);
};
