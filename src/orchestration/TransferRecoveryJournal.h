#pragma once

#include "transfer/TransferProgressState.h"
#include "orchestration/TransferRecoveryState.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferTask.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The one small file that describes the run under way, so that after a crash
// the next start can delete exactly that run's partial files and offer its
// jobs again. Static functions around <data>/recovery/active_transfer.json;
// nothing is kept in memory between calls.
//
// Every save is compact JSON through JsonFileIO's atomic save, so a reader
// sees the old or the new file, never a torn one. begin,
// markRestoredToReservation and clear also sync the folder, so what they
// report has reached the disk. A journal that is broken (not JSON, not an
// object, another "schemaVersion") is copied aside once before begin or clear
// may replace it. The files a run puts in place are written down apart, in
// a log beside it that only grows while the run lasts (notePlacedFiles). The
// writers take one lock, so that the transfer thread's notes and the GUI
// thread's updates never undo each other. GUI thread, except
// currentExecutionId, notePlacedFile(s) and noteReleasedSources.
class TransferRecoveryJournal
{
public:
    TransferRecoveryJournal() = delete;

    static constexpr int kSchemaVersion = 1;

    static QString filePath();
    static bool begin(const QList<TransferReservationItem> &items, const QJsonArray &ruleSets,
                      const QJsonArray &dictionaries, ReservationKind kind, const QString &peerDeviceId);
    // Empty requestId or peerDeviceId keep the stored value; never creates a file.
    static bool updatePhase(const QString &phase, const QString &requestId = QString(),
                            const QString &peerDeviceId = QString());
    static bool markRestoredToReservation();
    // Adds the folders these tasks write into to the journal (writeFolders,
    // writeTrees), before any of them is written: after a kill only these
    // are searched for the run's partial files. False when the journal
    // could not be saved.
    static bool noteWriteFolders(const QList<TransferTask> &tasks);
    // Records files about to be renamed to their final names (or just put
    // there, for a folder's files) by the run executionId, from its
    // transfer thread (locked against the other writers): appended to a log
    // beside the journal and synced, so that a record costs the same however
    // many the run holds. Every record of the run is kept until the run's
    // journal goes or its source is released (noteReleasedSources); load()
    // gives those still standing. False when the journal is another run's
    // or the record was not saved.
    static bool notePlacedFile(const PlacedFileRecord &record, const QString &executionId);
    static bool notePlacedFiles(const QList<PlacedFileRecord> &records, const QString &executionId);
    // The sources of recorded files whose move finished (deleted after
    // their copy was in place): their records are spent, and a later file
    // under such a name is never taken for what the run read (a line lost
    // leaves a record that is settled again by its file identity).
    static bool noteReleasedSources(const QStringList &sources, const QString &executionId);
    static TransferRecoveryState load();
    static bool exists();
    static bool clear();
    // At start: what a save killed between its link and its rename left
    // beside the journal goes (JsonFileIO::removeLeftoverSaves).
    static int removeLeftoverSaves();
    static QString currentExecutionId();

    // The items ready for the reservation list (see the .cpp for the rules).
    static QList<TransferReservationItem> itemsForRestore(const TransferRecoveryState &state);
    // True when every item named its sources and none of them is left, so a
    // restore would have nothing to run: the run had done all its work (a
    // move's sources go only once their files have arrived). LAN sources
    // and items without any source never count as done.
    static bool everyItemDone(const TransferRecoveryState &state);
    // Deletes the run's own partial files inside the folders it wrote into
    // (writeFolders and writeTrees; for a journal without them, below its
    // destination folders) on local disks and returns how many went. A
    // folder on a share is never looked at here: it is handed to the
    // program's sweeper (StrandedPartialStore, a folder search), which
    // searches it on the share's own thread once the share answers, at this
    // start or a later.
    static int removeOwnedPartials(const TransferRecoveryState &state);

    static QString detailText(const TransferRecoveryState &state);
    static QString warningBody();
    static QString phaseLabel(const QString &phase);
    // Phase id for a LAN session status, empty when the status has none.
    static QString phaseFromSessionStatus(TransferSessionStatus status);

    // The JSON object of a state, all 14 keys and the write folders (and
    // the shares they lay on) and placed files when known; and the tolerant
    // reading of one.
    static QJsonObject stateToJson(const TransferRecoveryState &state);
    static TransferRecoveryState stateFromJson(const QJsonObject &object);
    // True for a UUID in canonical text form (lower-case 8-4-4-4-12, no braces).
    static bool isCanonicalExecutionId(const QString &id);
};
