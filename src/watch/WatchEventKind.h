#pragma once

#include <QString>

// What happened to a recording. Stored as "started", "finished", "failed";
// every unrecognised text reads as finished.
enum class WatchEventKind : int {
    Started = 0,
    Finished = 1,
    Failed = 2,
};

QString watchEventKindId(WatchEventKind kind);
// Trimmed and lower-cased: "started", "start", "recording" give Started;
// "failed", "error", "abort" give Failed; everything else Finished.
WatchEventKind watchEventKindFromId(const QString &id);
