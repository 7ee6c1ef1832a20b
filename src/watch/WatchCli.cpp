#include "watch/WatchCli.h"

#include "app/AppDataPaths.h"
#include "platform/NativePath.h"
#include "watch/WatchHelperArgs.h"
#include "watch/WatchInbox.h"
#include "watch/WatchIpcClient.h"
#include "watch/WatchPathSafety.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// The recorder sees only the exit code; warnings from lower layers (a failed
// save, a socket time-out) must not reach its console or log.
void discardMessages(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

bool WatchCli::hasRecordingEventArgs(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--recording-event"))
           || arguments.contains(QStringLiteral("--watch-event"));
}

QStringList WatchCli::argumentsFromArgv(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(argv[i] ? NativePath::decode(argv[i], qsizetype(std::strlen(argv[i]))) : QString());
    return arguments;
}

int WatchCli::runHelper(int argc, char **argv)
{
    qInstallMessageHandler(discardMessages);
    // Decoded before Qt sees argv: QCoreApplication::arguments() turns bytes
    // that are not UTF-8 into U+FFFD, which would queue another path.
    const QStringList arguments = argumentsFromArgv(argc, argv);
    QCoreApplication app(argc, argv);
    AppDataPaths::ensureDataDirectoryExists();

    const WatchEvent event = watchParseHelperArgs(arguments);
    if (!watchIsLocalAbsolutePath(event.path))
        return UnusablePath;
    const bool queued = WatchInbox::enqueue(event);
    WatchIpcClient::notifyRunningInstance(event);
    return queued ? Queued : QueueFailed;
}
