#pragma once

#include "reservations/ReservationKind.h"
#include "reservations/TransferReservationItem.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferOperation.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// The recovery journal in memory: the run under way, its items and rule
// snapshot, the phase it reached and the LAN peer and request it talks to.
// valid and errorMessage are set by TransferRecoveryJournal::load only and are
// not part of the file.
struct TransferRecoveryState
{
    int schemaVersion = 1;
    QString executionId;          // owner tag of the run's partial files
    qint64 createdAtMs = 0;
    qint64 updatedAtMs = 0;
    bool cleanlyCompleted = false;
    bool restoredToReservation = false;
    bool valid = false;
    QString errorMessage;
    ReservationKind kind = ReservationKind::Transfer;
    QString phase;
    QString peerDeviceId;
    QString requestId;
    QList<TransferReservationItem> items;
    QJsonArray ruleSets;
    QJsonArray dictionaries;
    QStringList ownedPartialPaths;
    // Where the run writes, as its tasks name it once they are planned: the
    // folders its files go into, and the folders its folder tasks fill
    // (searched below). Empty for a run that wrote nothing yet and for a
    // journal of an older version.
    QStringList writeFolders;
    QStringList writeTrees;
    // The folders of the run (written into, or its items' destinations)
    // that lay on a share when they were noted: the share's mount point and
    // which file system it was (ShareCallGuard::fileSystemAt). After a kill
    // they are searched on that share once it is back, whether it is
    // mounted at the next start or not, and never on another file system
    // mounted in its place.
    struct WriteShare
    {
        QString folder;
        QString share;
        QString fileSystem;
    };
    QList<WriteShare> writeShares;
    // The single files the run was putting in place under their final
    // names, as recorded right before each rename (every one whose source
    // the run had not released).
    QList<PlacedFileRecord> placedFiles;
    // The sources whose move the run finished (released after the proof):
    // a file found at one of these paths later is another file, never the
    // run's own.
    QStringList releasedSources;

    // Read from the first item; empty, copy and skip without items.
    QString sourceDisplay() const;
    QString destinationDisplay() const;
    TransferOperation operation() const;
    TransferConflictPolicy conflictPolicy() const;
};
