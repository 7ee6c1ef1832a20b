#include "collection/CollectionHistoryStore.h"

#include "app/AppDataPaths.h"
#include "collection/CollectionJsonFile.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>

namespace {

const QLatin1String kCollectionHistoryKey("entries");

struct CollectionHistoryShared
{
    QMutex mutex; // only the override path; file work is GUI-thread work
    QString overridePath;
};

CollectionHistoryShared &collectionHistoryShared()
{
    static CollectionHistoryShared shared;
    return shared;
}

} // namespace

QString CollectionHistoryStore::filePath()
{
    CollectionHistoryShared &shared = collectionHistoryShared();
    QMutexLocker lock(&shared.mutex);
    return shared.overridePath.isEmpty() ? AppDataPaths::collectionHistoryFilePath() : shared.overridePath;
}

void CollectionHistoryStore::setFilePathOverrideForTests(const QString &path)
{
    CollectionHistoryShared &shared = collectionHistoryShared();
    QMutexLocker lock(&shared.mutex);
    shared.overridePath = path;
}

QList<CollectionHistoryEntry> CollectionHistoryStore::load(int limit, bool *ok, QString *error)
{
    QList<CollectionHistoryEntry> entries;
    const CollectionJsonFile::ReadResult read = CollectionJsonFile::read(filePath(), kCollectionHistoryKey);
    if (ok)
        *ok = read.ok;
    if (error)
        *error = read.error;
    if (!read.ok || limit <= 0)
        return entries;
    const QJsonArray array = read.root.value(kCollectionHistoryKey).toArray();
    for (const QJsonValue &element : array) {
        if (entries.size() >= limit)
            break;
        entries.append(CollectionHistoryEntry::fromJson(element.toObject()));
    }
    return entries;
}

bool CollectionHistoryStore::append(const CollectionHistoryEntry &entry, QString *error)
{
    bool readOk = false;
    QString readError;
    QList<CollectionHistoryEntry> entries = load(2 * kMaxEntries, &readOk, &readError);
    if (!readOk) {
        if (error)
            *error = readError;
        return false; // never over a damaged history
    }
    entries.prepend(entry);
    while (entries.size() > kMaxEntries)
        entries.removeLast();
    QJsonArray array;
    for (const CollectionHistoryEntry &e : std::as_const(entries))
        array.append(e.toJson());
    QJsonObject root;
    root.insert(QLatin1String("schemaVersion"), kSchemaVersion);
    root.insert(kCollectionHistoryKey, array);
    return CollectionJsonFile::write(filePath(), root, true, error);
}
