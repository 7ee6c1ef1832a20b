#pragma once

#include <QString>

// Which software or detection path reported a recording.
enum class WatchEventSource : int {
    TvRock = 0,
    Edcb = 1,
    Watcher = 2,
    Scan = 3,
    Startup = 4,
    Generic = 5,
};

// "tvrock", "edcb", "watcher", "startup", "generic"; "scan" for Scan and for
// any value outside the enumeration.
QString watchEventSourceId(WatchEventSource source);
// Resolves a source text (trimmed, compared in lower case with the aliases).
// An unrecognised, non-blank text gives Generic and, when *provider is blank,
// becomes the provider name as written (trimmed). Either pointer may be null.
void watchParseEventSource(const QString &text, WatchEventSource *source, QString *provider);
WatchEventSource watchEventSourceFromId(const QString &id);
