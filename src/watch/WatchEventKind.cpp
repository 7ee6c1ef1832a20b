#include "watch/WatchEventKind.h"

QString watchEventKindId(WatchEventKind kind)
{
    switch (kind) {
    case WatchEventKind::Started:
        return QStringLiteral("started");
    case WatchEventKind::Failed:
        return QStringLiteral("failed");
    default:
        return QStringLiteral("finished");
    }
}

WatchEventKind watchEventKindFromId(const QString &id)
{
    const QString key = id.trimmed().toLower();
    if (key == QLatin1String("started") || key == QLatin1String("start") || key == QLatin1String("recording"))
        return WatchEventKind::Started;
    if (key == QLatin1String("failed") || key == QLatin1String("error") || key == QLatin1String("abort"))
        return WatchEventKind::Failed;
    return WatchEventKind::Finished;
}
