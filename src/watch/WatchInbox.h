#pragma once

#include "watch/WatchEvent.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The inbox of recording events: one small compact JSON file per event in
// "watch_inbox" under the data directory (mode 0700). Helpers write files
// complete under their final "*.json" name; a consumer claims a file by
// renaming it to "*.json.taken", reads it and deletes it, so each event is
// taken by at most one consumer.
class WatchInbox
{
public:
    static constexpr qint64 MaxEventBytes = 65536;

    // The inbox folder, created (mode 0700) when missing.
    static QString directoryPath();

    static QJsonObject eventToJson(const WatchEvent &event);
    static WatchEvent eventFromJson(const QJsonObject &object);

    // Writes one event file through an atomic save. False for a path that is
    // not local and absolute, for more than 65,536 bytes of JSON and when the
    // file cannot be written; no partial "*.json" file is ever left.
    static bool enqueue(const WatchEvent &event);

    // Takes every waiting event in the order written and removes its file.
    // Regular files only, opened without following links, read up to the
    // limit; broken or oversized files are deleted without a message; an
    // event repeated within one call (same kind, source, canonical path and
    // provider) is returned once. `directory` is the inbox as
    // directoryPath() gave it.
    static QList<WatchEvent> consumeAll();
    static QList<WatchEvent> consumeAll(const QString &directory);
};
