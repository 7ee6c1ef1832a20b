#pragma once

#include "transfer/engine/PlacedFileRecord.h"

#include <QString>

// Finishes, at a later start, the file of a run that was killed once its copy
// was in place under its final name, from what that run recorded before the
// rename: a move whose source is still exactly what was read loses its
// source, a copy counts as done; when the source changed meanwhile the run's
// own copy goes (only while it is still the very file recorded), so that the
// recording is filed again whole. Nothing else is touched: another file at
// the final name, a source that cannot be looked at, or a copy that is not
// the recorded one leave everything as it is.
class PlacedFileSettlement
{
public:
    enum class Outcome {
        NotPlaced,     // the recorded file is not at its final name: nothing done
        MoveFinished,  // the source was deleted (or was gone already); the copy stays
        CopyDone,      // a copy whose source is as read: nothing to do again
        CopyDropped,   // the source changed: the run's copy went, the source stays whole
        Undecided,     // the source could not be looked at, or a delete failed: both stay
    };

    PlacedFileSettlement() = delete;

    // *logLine: one "[Recovery]" line that says what was found and done.
    static Outcome settle(const PlacedFileRecord &record, QString *logLine);
    // Removes the file at the record's final name when it is the recorded
    // one; false when it is not (or could not be removed).
    static bool dropPlacedFile(const PlacedFileRecord &record);
};
