#pragma once

// Shared by the sources of TransferRecoveryJournal. Not for other modules.

#include "orchestration/TransferRecoveryJournal.h"

#include <QMutex>

namespace TransferRecoveryJournalInternal {

// One writer at a time: each change is a load, an edit and a save.
QMutex &journalWriters();

// The journal as its file holds it, without the log of placed files: what
// a writer loads, edits and saves again.
TransferRecoveryState loadJournalFile();

// Removes the log of placed files; true when it is gone.
bool removePlacedLog();

// Adds the records of the log of placed files to state (see
// TransferRecoveryJournalPlacements.cpp).
void mergePlacedLog(TransferRecoveryState *state);

} // namespace TransferRecoveryJournalInternal
