#include "watch/WatchProfile.h"

#include "watch/WatchCanonicalPath.h"

#include <QJsonArray>
#include <QJsonValue>

#include <limits>

namespace {

QStringList defaultExtensions()
{
    return {QStringLiteral("ts"), QStringLiteral("m2ts"), QStringLiteral("mp4"), QStringLiteral("mkv")};
}

QString stringOr(const QJsonObject &object, const char *key, const QString &fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

bool boolOr(const QJsonObject &object, const char *key, bool fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

// JSON numbers are doubles; only a whole number in int range counts as an
// integer, anything else (a string "60", 1.5, 1e300) takes the default.
int intOr(const QJsonObject &object, const char *key, int fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    if (d != d || d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return fallback;
    const int i = int(d);
    return double(i) == d ? i : fallback;
}

// Every element becomes one entry; an element that is not a string is kept
// as an empty text so positions stay as written.
QStringList stringList(const QJsonObject &object, const char *key)
{
    QStringList list;
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array)
        list.append(element.isString() ? element.toString() : QString());
    return list;
}

QJsonArray toArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &s : list)
        array.append(s);
    return array;
}

QString conflictPolicyId(TransferConflictPolicy policy)
{
    switch (policy) {
    case TransferConflictPolicy::AutoRename:
        return QStringLiteral("autoRename");
    case TransferConflictPolicy::Overwrite:
        return QStringLiteral("overwrite");
    default:
        return QStringLiteral("skip");
    }
}

TransferConflictPolicy conflictPolicyFromText(const QString &text)
{
    const QString key = text.trimmed().toLower();
    if (key == QLatin1String("autorename") || key == QLatin1String("auto_rename")
        || key == QLatin1String("auto-rename") || key == QLatin1String("rename"))
        return TransferConflictPolicy::AutoRename;
    if (key == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

} // namespace

WatchProfile::WatchProfile()
    : name(QStringLiteral("録画整理"))
    , extensions(defaultExtensions())
    , excludeNameGlobs({QStringLiteral("*.tmp"), QStringLiteral("*.partial"), QStringLiteral("*.pelmora-partial*"),
                        QStringLiteral("desktop.ini"), QStringLiteral("Thumbs.db")})
{
}

QJsonObject WatchProfile::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("enabled"), enabled);
    o.insert(QStringLiteral("watchFolder"), watchFolder);
    o.insert(QStringLiteral("includeSubfolders"), includeSubfolders);
    o.insert(QStringLiteral("extensions"), toArray(extensions));
    o.insert(QStringLiteral("excludeNameGlobs"), toArray(excludeNameGlobs));
    o.insert(QStringLiteral("destinationFolder"), destinationFolder);
    o.insert(QStringLiteral("ruleSetIds"), toArray(ruleSetIds));
    o.insert(QStringLiteral("conflictPolicy"), conflictPolicyId(conflictPolicy));
    o.insert(QStringLiteral("executionMode"), watchExecutionModeId(executionMode));
    o.insert(QStringLiteral("useRecordingEvents"), useRecordingEvents);
    o.insert(QStringLiteral("stableIdleSeconds"), stableIdleSeconds);
    o.insert(QStringLiteral("stableSampleIntervalSeconds"), stableSampleIntervalSeconds);
    o.insert(QStringLiteral("stableSampleCount"), stableSampleCount);
    o.insert(QStringLiteral("rescanIntervalSeconds"), rescanIntervalSeconds);
    o.insert(QStringLiteral("processExistingOnStart"), processExistingOnStart);
    return o;
}

WatchProfile WatchProfile::fromJson(const QJsonObject &object)
{
    WatchProfile p;
    p.id = stringOr(object, "id", QString());
    p.name = stringOr(object, "name", p.name);
    p.enabled = boolOr(object, "enabled", false);
    p.watchFolder = stringOr(object, "watchFolder", QString());
    p.includeSubfolders = boolOr(object, "includeSubfolders", false);

    p.extensions = stringList(object, "extensions");
    if (p.extensions.isEmpty())
        p.extensions = defaultExtensions();
    p.excludeNameGlobs = stringList(object, "excludeNameGlobs");
    if (p.excludeNameGlobs.isEmpty())
        p.excludeNameGlobs = {QStringLiteral("*.tmp"), QStringLiteral("*.partial"),
                              QStringLiteral("*.pelmora-partial*")};

    p.destinationFolder = stringOr(object, "destinationFolder", QString());
    p.ruleSetIds = stringList(object, "ruleSetIds");
    p.conflictPolicy = conflictPolicyFromText(stringOr(object, "conflictPolicy", QString()));
    p.executionMode = watchExecutionModeFromId(stringOr(object, "executionMode", QString()));
    p.useRecordingEvents = boolOr(object, "useRecordingEvents", true);
    p.stableIdleSeconds = qMax(0, intOr(object, "stableIdleSeconds", 300));
    p.stableSampleIntervalSeconds = qMax(5, intOr(object, "stableSampleIntervalSeconds", 30));
    p.stableSampleCount = qMax(1, intOr(object, "stableSampleCount", 3));
    p.rescanIntervalSeconds = qMax(15, intOr(object, "rescanIntervalSeconds", 120));
    p.processExistingOnStart = boolOr(object, "processExistingOnStart", false);
    return p;
}

bool WatchProfile::isConfigured() const
{
    return !watchCanonicalPath(watchFolder).isEmpty() && !watchCanonicalPath(destinationFolder).isEmpty()
           && !ruleSetIds.isEmpty();
}
