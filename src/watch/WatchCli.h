#pragma once

#include <QStringList>

// The recording-event helper mode: a recorder calls the executable with
// "--recording-event" (or "--watch-event") and the event is handed to the
// running instance without opening a window.
class WatchCli
{
public:
    static bool hasRecordingEventArgs(const QStringList &arguments);
    // Runs the helper; returns the process exit code (0 queued, 2 unusable
    // path, 3 queueing failed).
    static int runHelper(int argc, char **argv);

    enum ExitCode { Queued = 0, UnusablePath = 2, QueueFailed = 3 };
};
