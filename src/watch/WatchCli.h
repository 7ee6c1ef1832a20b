#pragma once

#include <QStringList>

// The recording-event helper mode: a recorder calls the executable with
// "--recording-event" (or "--watch-event") and the event is handed to the
// running instance without opening a window: written to the inbox, then
// offered on the local socket. The helper prints nothing.
class WatchCli
{
public:
    static bool hasRecordingEventArgs(const QStringList &arguments);
    // Runs the helper; returns the process exit code (0 queued, 2 unusable
    // path, 3 queueing failed).
    static int runHelper(int argc, char **argv);

    // The helper's arguments from argv: each decoded losslessly, so a path
    // that is not valid UTF-8 names the same bytes when it is used.
    static QStringList argumentsFromArgv(int argc, char **argv);

    enum ExitCode { Queued = 0, UnusablePath = 2, QueueFailed = 3 };
};
