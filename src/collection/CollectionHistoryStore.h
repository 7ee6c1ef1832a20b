#pragma once

#include "collection/CollectionHistoryEntry.h"

#include <QList>
#include <QString>

// The collection run history in "collection_history.json": newest first,
// at most 100 entries, written compact. Nothing is kept in memory. Used on
// the GUI thread.
//
// A history file that exists but cannot be read or parsed is not taken as
// an empty history: load reports it, a copy is kept aside, and append does
// not write over it.
class CollectionHistoryStore
{
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr int kMaxEntries = 100;

    static QString filePath();
    static void setFilePathOverrideForTests(const QString &path);
    // The newest entries, at most limit; *ok (when given) is false and
    // *error says why when the file could not be used.
    static QList<CollectionHistoryEntry> load(int limit, bool *ok = nullptr, QString *error = nullptr);
    // Puts the entry in front and keeps the 100 newest; true once written.
    static bool append(const CollectionHistoryEntry &entry, QString *error = nullptr);
};
