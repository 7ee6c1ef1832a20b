#pragma once

#include <QMetaType>

#include "watch/WatchEventKind.h"
#include "watch/WatchEventSource.h"

#include <QString>

// One recording event as a recorder's hook reports it. The same record
// travels through the inbox and the local socket. It is a hint: the watch
// service checks the path against its profiles before acting on it.
struct WatchEvent
{
    WatchEventKind kind = WatchEventKind::Finished;
    WatchEventSource source = WatchEventSource::Generic;
    QString provider;
    // Full path of the recorded file; a name that is not valid UTF-8 is held
    // in the lossless NativePath form.
    QString path;
    bool success = true;
    QString detail;

    bool operator==(const WatchEvent &other) const = default;
};

// Carried in QVariant (test tables, queued signals).
Q_DECLARE_METATYPE(WatchEvent)
