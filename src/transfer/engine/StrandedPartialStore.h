#pragma once

#include "transfer/engine/StrandedPartial.h"

#include <QList>
#include <QString>

// The durable list of partial files that failed copies left behind on
// folders that did not answer (<data>/recovery/stranded_partials.json), so
// that they are removed once the folder answers again, by this run of the
// program or the next one. Every change is an atomic JsonFileIO save followed
// by a sync of the folder; the file is deleted when the list is empty. A
// process-wide lock orders changes from the copy threads and the sweeper.
// Any thread; the file is always local.
class StrandedPartialStore
{
public:
    StrandedPartialStore() = delete;

    static constexpr int kSchemaVersion = 1;

    static QString filePath();

    // Removes a partial file the engine owns. When that fails for any other
    // reason than its absence, the file is recorded for later removal, the
    // sweepers are woken and false comes back with the reason.
    static bool removeOrKeep(const QString &partial, const QString &destination, const QString &executionId,
                             QString *reason = nullptr);
    // Records a partial file whose removal failed with err.
    static bool keep(const QString &partial, const QString &destination, const QString &executionId, int err);
    // Adds (or refreshes) one record; false when it could not be saved.
    static bool add(const StrandedPartial &entry);
    // The records; an unusable file is copied aside once and reads as empty.
    static QList<StrandedPartial> load();
    // Stores a search's progress in place of the same record; false when
    // that record is gone (settled meanwhile) or the save failed. Wakes no
    // sweeper: the one that searches saves it.
    static bool saveProgress(const StrandedPartial &entry);
    // Drops these records (StrandedPartial::sameRecord).
    static bool forget(const QList<StrandedPartial> &settled);
    // Whether a folder search on the share with this mount point
    // (ShareCallGuard::shareOf) has had no answer from it yet: until its
    // first slice returned, nothing says the share answers, and work that
    // writes there waits as for a share that does not answer. Once the
    // share answered, the search holds nothing up; nor does one whose share
    // was found gone (a dead daemon fails every call at once, and writing
    // there fails as for any other profile). Reads the local list only.
    static bool searchWaitsOnShare(const QString &share);
    // Whether a list file exists (a cheap look at the local data folder).
    static bool hasRecords();
    // At start: what a save killed between its link and its rename left
    // beside the list goes (JsonFileIO::removeLeftoverSaves).
    static int removeLeftoverSaves();
    // The one rule for what may be removed: an absolute path whose name ends
    // in the engine's partial suffix for the recorded run (any partial name
    // of the engine when no run was recorded); for a folder search, an
    // absolute folder and a run id in canonical UUID form.
    static bool isOwnPartialName(const StrandedPartial &entry);
};
