#include "watch/WatchCli.h"

#include "app/AppDataPaths.h"

#include <QCoreApplication>

bool WatchCli::hasRecordingEventArgs(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--recording-event"))
           || arguments.contains(QStringLiteral("--watch-event"));
}

int WatchCli::runHelper(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppDataPaths::ensureDataDirectoryExists();
    // Queueing events for the running instance arrives with the folder watch;
    // until then no event can be used, and the recorder is told so.
    return UnusablePath;
}
