#include "watch/WatchEventSource.h"

namespace {

bool lookUp(const QString &key, WatchEventSource *out)
{
    struct Alias
    {
        const char *text;
        WatchEventSource source;
    };
    static const Alias aliases[] = {
        {"tvrock", WatchEventSource::TvRock},     {"edcb", WatchEventSource::Edcb},
        {"watcher", WatchEventSource::Watcher},   {"filesystem", WatchEventSource::Watcher},
        {"scan", WatchEventSource::Scan},         {"periodic", WatchEventSource::Scan},
        {"startup", WatchEventSource::Startup},   {"generic", WatchEventSource::Generic},
        {"external", WatchEventSource::Generic},  {"externalcommand", WatchEventSource::Generic},
    };
    for (const Alias &alias : aliases) {
        if (key == QLatin1String(alias.text)) {
            *out = alias.source;
            return true;
        }
    }
    return false;
}

} // namespace

QString watchEventSourceId(WatchEventSource source)
{
    switch (source) {
    case WatchEventSource::TvRock:
        return QStringLiteral("tvrock");
    case WatchEventSource::Edcb:
        return QStringLiteral("edcb");
    case WatchEventSource::Watcher:
        return QStringLiteral("watcher");
    case WatchEventSource::Startup:
        return QStringLiteral("startup");
    case WatchEventSource::Generic:
        return QStringLiteral("generic");
    default:
        return QStringLiteral("scan");
    }
}

void watchParseEventSource(const QString &text, WatchEventSource *source, QString *provider)
{
    const QString trimmed = text.trimmed();
    WatchEventSource matched = WatchEventSource::Generic;
    const bool known = lookUp(trimmed.toLower(), &matched);
    if (source)
        *source = matched;
    if (provider && !known && !trimmed.isEmpty() && provider->trimmed().isEmpty())
        *provider = trimmed;
}

WatchEventSource watchEventSourceFromId(const QString &id)
{
    WatchEventSource source = WatchEventSource::Generic;
    watchParseEventSource(id, &source, nullptr);
    return source;
}
