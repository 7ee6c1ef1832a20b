#pragma once

#include "collection/CollectionPendingDelete.h"

#include <QList>
#include <QString>

// The pending remote deletes of all profiles in "collection_state.json".
// Nothing is kept in memory: every operation reads the file afresh and every
// change rewrites it whole, under one process-wide mutex, so pool threads
// and the GUI thread may call any of these at once.
//
// Appends from several threads are written together: each waits for the
// one write that carries its record (or a later one) and gets its result.
//
// A state file that exists but cannot be read or parsed is not treated as
// empty: reads report failure, a copy is kept aside, and no change is
// written over it (lastError() says why), so its records are never lost.
class CollectionStateStore
{
public:
    static constexpr int kSchemaVersion = 1;

    static QString filePath();
    static void setFilePathOverrideForTests(const QString &path);

    // Every record of the file; false for a null list or an unusable file
    // (the list is then left empty).
    static bool load(QList<CollectionPendingDelete> *records);
    // Replaces the file with exactly these records.
    static bool save(const QList<CollectionPendingDelete> &records);
    // The records of one profile (exact id), in file order; *ok (when given)
    // is false when the file could not be used.
    static QList<CollectionPendingDelete> pendingDeletesForProfile(const QString &profileId, bool *ok = nullptr);
    // Adds the record, or refreshes the first one of the same profile and
    // remote path (exact texts) in place.
    static bool appendPendingDelete(const CollectionPendingDelete &record);
    // The same for many records in one write. Every append rewrites the
    // whole file, so a run that owes many deletes at once (a read-only
    // share) writes them here: 5,000 records take one write, not 5,000.
    static bool appendPendingDeletes(const QList<CollectionPendingDelete> &records);
    // Removes every record of that profile and remote path (exact texts).
    static bool removePendingDelete(const QString &profileId, const QString &remoteRelativePath);
    // True when the file is missing or usable; the collection service asks
    // before it starts a run.
    static bool isUsable(QString *error = nullptr);
    // Why the last operation failed (empty after a success).
    static QString lastError();
};
