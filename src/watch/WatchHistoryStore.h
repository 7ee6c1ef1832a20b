#pragma once

#include "watch/WatchHistoryEntry.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The run history of the folder watch in "watch_history.json": newest first,
// the 200 newest kept on append, everything in the file read back. Nothing
// is held in memory; every call reads the file afresh. Writes are atomic; a
// file that does not parse is copied aside before an append replaces it.
class WatchHistoryStore
{
public:
    static constexpr int kMaxEntries = 200;
    static constexpr int kSchemaVersion = 1;

    static QString filePath();
    static QJsonObject entryToJson(const WatchHistoryEntry &entry);
    static WatchHistoryEntry entryFromJson(const QJsonObject &object);
    // Every entry of the file in file order; an unusable file reads as an
    // empty history and *error (when given) says why.
    static QList<WatchHistoryEntry> load(QString *error = nullptr);
    // Puts the entry in front, keeps the newest 200 and writes the file;
    // true once the new file has replaced the old one.
    static bool append(const WatchHistoryEntry &entry);
};
