#include "watch/WatchHistoryStore.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

QString historyString(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QList<WatchHistoryEntry> entriesOf(const QJsonObject &root)
{
    QList<WatchHistoryEntry> entries;
    const QJsonArray array = root.value(QLatin1String("entries")).toArray();
    entries.reserve(array.size());
    for (const QJsonValue &element : array)
        entries.append(WatchHistoryStore::entryFromJson(element.toObject()));
    return entries;
}

} // namespace

QString WatchHistoryStore::filePath()
{
    return AppDataPaths::watchHistoryFilePath();
}

QJsonObject WatchHistoryStore::entryToJson(const WatchHistoryEntry &entry)
{
    QJsonObject o;
    o.insert(QLatin1String("timestamp"),
             entry.timestamp.isValid() ? entry.timestamp.toString(Qt::ISODate) : QString());
    o.insert(QLatin1String("profileName"), entry.profileName);
    o.insert(QLatin1String("watchFolder"), entry.watchFolder);
    o.insert(QLatin1String("destinationFolder"), entry.destinationFolder);
    o.insert(QLatin1String("ruleSetIds"), QJsonArray::fromStringList(entry.ruleSetIds));
    o.insert(QLatin1String("executionMode"), watchExecutionModeId(entry.executionMode));
    o.insert(QLatin1String("successCount"), entry.successCount);
    o.insert(QLatin1String("skippedCount"), entry.skippedCount);
    o.insert(QLatin1String("failedCount"), entry.failedCount);
    o.insert(QLatin1String("sourceChangedCount"), entry.sourceChangedCount);
    o.insert(QLatin1String("deletedSourceCount"), entry.deletedSourceCount);
    o.insert(QLatin1String("message"), entry.message);
    return o;
}

WatchHistoryEntry WatchHistoryStore::entryFromJson(const QJsonObject &object)
{
    WatchHistoryEntry entry;
    entry.timestamp = QDateTime::fromString(historyString(object, QLatin1String("timestamp")), Qt::ISODate);
    entry.profileName = historyString(object, QLatin1String("profileName"));
    entry.watchFolder = historyString(object, QLatin1String("watchFolder"));
    entry.destinationFolder = historyString(object, QLatin1String("destinationFolder"));
    const QJsonArray ids = object.value(QLatin1String("ruleSetIds")).toArray();
    for (const QJsonValue &id : ids)
        entry.ruleSetIds.append(id.isString() ? id.toString() : QString());
    entry.executionMode = watchExecutionModeFromId(historyString(object, QLatin1String("executionMode")));
    // toInt gives the default for fractions and numbers outside int range.
    entry.successCount = object.value(QLatin1String("successCount")).toInt(0);
    entry.skippedCount = object.value(QLatin1String("skippedCount")).toInt(0);
    entry.failedCount = object.value(QLatin1String("failedCount")).toInt(0);
    entry.sourceChangedCount = object.value(QLatin1String("sourceChangedCount")).toInt(0);
    entry.deletedSourceCount = object.value(QLatin1String("deletedSourceCount")).toInt(0);
    entry.message = historyString(object, QLatin1String("message"));
    return entry;
}

QList<WatchHistoryEntry> WatchHistoryStore::load(QString *error)
{
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(filePath());
    if (error)
        *error = loaded.ok() || loaded.missing() ? QString() : loaded.error;
    if (!loaded.ok())
        return {};
    return entriesOf(loaded.object());
}

bool WatchHistoryStore::append(const WatchHistoryEntry &entry)
{
    const QString path = filePath();
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(path);
    // A file that does not parse was copied aside by the load; one that is
    // too large or unreadable is copied here, before the new file replaces it.
    if (loaded.status == JsonFileIO::LoadStatus::TooLarge
        || loaded.status == JsonFileIO::LoadStatus::Unreadable)
        JsonFileIO::preserveBrokenFile(path);
    QList<WatchHistoryEntry> entries = loaded.ok() ? entriesOf(loaded.object()) : QList<WatchHistoryEntry>();

    entries.prepend(entry);
    while (entries.size() > kMaxEntries)
        entries.removeLast();

    QJsonArray array;
    for (const WatchHistoryEntry &e : entries)
        array.append(entryToJson(e));
    QJsonObject root;
    root.insert(QLatin1String("schemaVersion"), kSchemaVersion);
    root.insert(QLatin1String("entries"), array);
    return JsonFileIO::save(path, QJsonDocument(root), nullptr, QJsonDocument::Indented);
}
