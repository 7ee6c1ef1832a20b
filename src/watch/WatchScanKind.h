#pragma once

#include <QMetaType>

// Why a folder scan ran. Travels with the scan result from the scan thread.
enum class WatchScanKind : int {
    Normal = 0,          // periodic tick, debounced folder change, profile reload, "scan now"
    IncludeExisting = 1, // "scan including existing files": crosses the baseline
    Startup = 2,         // the scan queued for every profile when the watch starts
};

Q_DECLARE_METATYPE(WatchScanKind)
