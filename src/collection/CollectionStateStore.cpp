#include "collection/CollectionStateStore.h"

#include "app/AppDataPaths.h"
#include "collection/CollectionJsonFile.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <memory>

namespace {

const QLatin1String kCollectionStateKey("pendingDeletes");

// One waiting append: its records and, once written, the write's result
// (both flags under queueMutex).
struct CollectionStateTicket
{
    QList<CollectionPendingDelete> records;
    bool done = false;
    bool ok = false;
};

struct CollectionStateShared
{
    QMutex fileMutex;  // held for every file operation
    QMutex queueMutex; // guards queue, writerActive and the tickets' flags
    QWaitCondition written;
    QList<std::shared_ptr<CollectionStateTicket>> queue;
    bool writerActive = false;
    QString overridePath; // under fileMutex
    QString lastError;    // under fileMutex
};

CollectionStateShared &collectionState()
{
    static CollectionStateShared shared;
    return shared;
}

QString collectionStatePathLocked()
{
    const QString &over = collectionState().overridePath;
    return over.isEmpty() ? AppDataPaths::collectionStateFilePath() : over;
}

// With fileMutex held.
bool collectionStateReadAll(QList<CollectionPendingDelete> *records)
{
    records->clear();
    const CollectionJsonFile::ReadResult read = CollectionJsonFile::read(collectionStatePathLocked(), kCollectionStateKey);
    if (!read.ok) {
        collectionState().lastError = read.error;
        return false;
    }
    const QJsonArray array = read.root.value(kCollectionStateKey).toArray();
    records->reserve(array.size());
    for (const QJsonValue &element : array)
        records->append(CollectionPendingDelete::fromJson(element.toObject()));
    collectionState().lastError.clear();
    return true;
}

// With fileMutex held.
bool collectionStateWriteAll(const QList<CollectionPendingDelete> &records)
{
    QJsonArray array;
    for (const CollectionPendingDelete &record : records)
        array.append(record.toJson());
    QJsonObject root;
    root.insert(QLatin1String("schemaVersion"), CollectionStateStore::kSchemaVersion);
    root.insert(kCollectionStateKey, array);
    QString error;
    if (!CollectionJsonFile::write(collectionStatePathLocked(), root, false, &error)) {
        collectionState().lastError = error;
        return false;
    }
    collectionState().lastError.clear();
    return true;
}

QString collectionStateKeyOf(const QString &profileId, const QString &remoteRelativePath)
{
    return profileId + QChar(0) + remoteRelativePath;
}

// Upserts in order: the first record of the same profile and path is
// refreshed in place, otherwise the record is appended.
void collectionStateUpsert(QList<CollectionPendingDelete> &all, QHash<QString, qsizetype> &index,
                           const CollectionPendingDelete &record)
{
    const QString key = collectionStateKeyOf(record.profileId, record.remoteRelativePath);
    const auto found = index.constFind(key);
    if (found != index.constEnd()) {
        all[found.value()] = record;
        return;
    }
    index.insert(key, all.size());
    all.append(record);
}

// Group commit: an appender queues its records and waits while another
// thread writes; when no write is going on it becomes the writer and takes
// everything queued so far into one read-modify-write. Waiters learn their
// result without touching the file lock, so the next write carries all
// that queued up meanwhile.
bool collectionStateAppend(const QList<CollectionPendingDelete> &records)
{
    CollectionStateShared &shared = collectionState();
    auto ticket = std::make_shared<CollectionStateTicket>();
    ticket->records = records;

    QList<std::shared_ptr<CollectionStateTicket>> batch;
    {
        QMutexLocker queueLock(&shared.queueMutex);
        shared.queue.append(ticket);
        while (!ticket->done && shared.writerActive)
            shared.written.wait(&shared.queueMutex);
        if (ticket->done)
            return ticket->ok;
        shared.writerActive = true;
        batch.swap(shared.queue);
    }

    bool ok = false;
    {
        QMutexLocker fileLock(&shared.fileMutex);
        QList<CollectionPendingDelete> all;
        ok = collectionStateReadAll(&all);
        if (ok) {
            QHash<QString, qsizetype> index;
            index.reserve(all.size());
            for (qsizetype i = 0; i < all.size(); ++i) {
                const QString key = collectionStateKeyOf(all.at(i).profileId, all.at(i).remoteRelativePath);
                if (!index.contains(key))
                    index.insert(key, i);
            }
            for (const auto &queued : std::as_const(batch)) {
                for (const CollectionPendingDelete &record : std::as_const(queued->records))
                    collectionStateUpsert(all, index, record);
            }
            ok = collectionStateWriteAll(all);
        }
    }

    QMutexLocker queueLock(&shared.queueMutex);
    for (const auto &queued : std::as_const(batch)) {
        queued->ok = ok;
        queued->done = true;
    }
    shared.writerActive = false;
    shared.written.wakeAll();
    return ok;
}

} // namespace

QString CollectionStateStore::filePath()
{
    QMutexLocker lock(&collectionState().fileMutex);
    return collectionStatePathLocked();
}

void CollectionStateStore::setFilePathOverrideForTests(const QString &path)
{
    QMutexLocker lock(&collectionState().fileMutex);
    collectionState().overridePath = path;
}

bool CollectionStateStore::load(QList<CollectionPendingDelete> *records)
{
    if (!records)
        return false;
    QMutexLocker lock(&collectionState().fileMutex);
    return collectionStateReadAll(records);
}

bool CollectionStateStore::save(const QList<CollectionPendingDelete> &records)
{
    QMutexLocker lock(&collectionState().fileMutex);
    QList<CollectionPendingDelete> current;
    if (!collectionStateReadAll(&current))
        return false; // never over a damaged file
    return collectionStateWriteAll(records);
}

QList<CollectionPendingDelete> CollectionStateStore::pendingDeletesForProfile(const QString &profileId, bool *ok)
{
    QMutexLocker lock(&collectionState().fileMutex);
    QList<CollectionPendingDelete> all;
    const bool read = collectionStateReadAll(&all);
    if (ok)
        *ok = read;
    QList<CollectionPendingDelete> mine;
    for (const CollectionPendingDelete &record : std::as_const(all)) {
        if (record.profileId == profileId)
            mine.append(record);
    }
    return mine;
}

bool CollectionStateStore::appendPendingDelete(const CollectionPendingDelete &record)
{
    return collectionStateAppend({record});
}

bool CollectionStateStore::appendPendingDeletes(const QList<CollectionPendingDelete> &records)
{
    return collectionStateAppend(records);
}

bool CollectionStateStore::removePendingDelete(const QString &profileId, const QString &remoteRelativePath)
{
    QMutexLocker lock(&collectionState().fileMutex);
    QList<CollectionPendingDelete> all;
    if (!collectionStateReadAll(&all))
        return false;
    all.removeIf([&](const CollectionPendingDelete &record) {
        return record.profileId == profileId && record.remoteRelativePath == remoteRelativePath;
    });
    return collectionStateWriteAll(all);
}

bool CollectionStateStore::isUsable(QString *error)
{
    QMutexLocker lock(&collectionState().fileMutex);
    QList<CollectionPendingDelete> all;
    const bool ok = collectionStateReadAll(&all);
    if (error)
        *error = ok ? QString() : collectionState().lastError;
    return ok;
}

QString CollectionStateStore::lastError()
{
    QMutexLocker lock(&collectionState().fileMutex);
    return collectionState().lastError;
}
