#pragma once

#include "transfer/engine/PlacedFileRecord.h"

#include <QList>
#include <QString>

// The placed-file records of an interrupted run that a start has not
// settled yet (PlacedFileSettlement): kept in
// <data>/recovery/unsettled_placements.json until each is settled, however
// many starts that takes (a share that is stopped, gone or mounted late),
// and saved before the journal that held them goes. While a record waits,
// its source is held: the folder watch files no recording whose record is
// still open (it would make a second copy). Any thread.
class UnsettledPlacements
{
public:
    UnsettledPlacements() = delete;

    static QString filePath();
    // Adds records (a later one of the same source or final name replaces
    // the earlier); false when they could not be saved.
    static bool add(const QList<PlacedFileRecord> &records);
    // Every record waiting, in the order added.
    static QList<PlacedFileRecord> all();
    // Removes the record of the same source and final name (it is settled);
    // false when the file could not be saved.
    static bool remove(const PlacedFileRecord &record);
    static bool isEmpty();
    // Whether the record (its source and final name) still waits.
    static bool contains(const PlacedFileRecord &record);
    // Whether a record that waits names path as its source.
    static bool holds(const QString &path);
};
