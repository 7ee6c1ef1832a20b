#include "watch/WatchHelperArgs.h"

WatchEvent watchParseHelperArgs(const QStringList &arguments)
{
    WatchEvent event;
    QString sourceText;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        QString *target = nullptr;
        bool isKind = false;
        if (arg == QLatin1String("--recording-event") || arg == QLatin1String("--watch-event"))
            isKind = true;
        else if (arg == QLatin1String("--source"))
            target = &sourceText;
        else if (arg == QLatin1String("--provider"))
            target = &event.provider;
        else if (arg == QLatin1String("--path") || arg == QLatin1String("--file"))
            target = &event.path;
        else if (arg == QLatin1String("--result") || arg == QLatin1String("--detail"))
            target = &event.detail;
        else
            continue;

        if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
            continue; // no value: the next argument is looked at as an option
        const QString &value = arguments.at(i + 1);
        if (isKind)
            event.kind = watchEventKindFromId(value);
        else
            *target = value;
        ++i;
    }

    watchParseEventSource(sourceText, &event.source, &event.provider);

    const QString detail = event.detail.trimmed();
    if (detail.contains(QStringLiteral("視聴")) || detail.compare(QLatin1String("view"), Qt::CaseInsensitive) == 0) {
        event.kind = WatchEventKind::Failed;
        event.success = false;
    }
    return event;
}
