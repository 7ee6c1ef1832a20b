#include "orchestration/UnsettledPlacements.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/PathKey.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <optional>

namespace {

QMutex &storeMutex()
{
    static QMutex mutex;
    return mutex;
}

// What the file holds, read once and then kept with every save.
std::optional<QList<PlacedFileRecord>> &held()
{
    static std::optional<QList<PlacedFileRecord>> records;
    return records;
}

QSet<QString> &heldSources()
{
    static QSet<QString> keys;
    return keys;
}

// The path the records were read from: a test that moves the data folder
// reads them again.
QString &heldPath()
{
    static QString path;
    return path;
}

QList<PlacedFileRecord> &loadedLocked()
{
    std::optional<QList<PlacedFileRecord>> &records = held();
    if (records && heldPath() == UnsettledPlacements::filePath())
        return *records;
    records.emplace();
    heldSources().clear();
    heldPath() = UnsettledPlacements::filePath();
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(UnsettledPlacements::filePath(), JsonFileIO::Root::Array);
    if (loaded.failedOnExistingFile())
        qWarning().noquote() << QStringLiteral("[Recovery] the records of unsettled files could not be read: %1")
                                    .arg(loaded.error);
    for (const QJsonValue &element : loaded.array()) {
        const PlacedFileRecord record = PlacedFileRecord::fromJson(element.toObject());
        if (record.isValid()) {
            records->append(record);
            heldSources().insert(PathKey::key(record.source));
        }
    }
    return *records;
}

bool saveLocked(const QList<PlacedFileRecord> &records)
{
    heldSources().clear();
    QJsonArray array;
    for (const PlacedFileRecord &record : records) {
        array.append(record.toJson());
        heldSources().insert(PathKey::key(record.source));
    }
    QDir().mkpath(AppDataPaths::recoveryDirectory());
    QString error;
    if (!JsonFileIO::save(UnsettledPlacements::filePath(), array, &error)) {
        qWarning().noquote() << QStringLiteral("[Recovery] the records of unsettled files were not saved: %1").arg(error);
        return false;
    }
    return true;
}

bool sameRecord(const PlacedFileRecord &a, const PlacedFileRecord &b)
{
    return PathKey::equal(a.source, b.source) || PathKey::equal(a.destination, b.destination);
}

} // namespace

QString UnsettledPlacements::filePath()
{
    return AppDataPaths::recoveryDirectory() + QStringLiteral("/unsettled_placements.json");
}

bool UnsettledPlacements::add(const QList<PlacedFileRecord> &records)
{
    if (records.isEmpty())
        return true;
    QMutexLocker lock(&storeMutex());
    QList<PlacedFileRecord> &all = loadedLocked();
    for (const PlacedFileRecord &record : records) {
        if (!record.isValid())
            continue;
        all.removeIf([&](const PlacedFileRecord &earlier) { return sameRecord(earlier, record); });
        all.append(record);
    }
    return saveLocked(all);
}

QList<PlacedFileRecord> UnsettledPlacements::all()
{
    QMutexLocker lock(&storeMutex());
    return loadedLocked();
}

bool UnsettledPlacements::remove(const PlacedFileRecord &record)
{
    QMutexLocker lock(&storeMutex());
    QList<PlacedFileRecord> &all = loadedLocked();
    const qsizetype before = all.size();
    all.removeIf([&](const PlacedFileRecord &kept) {
        return PathKey::equal(kept.source, record.source) && PathKey::equal(kept.destination, record.destination);
    });
    return all.size() == before || saveLocked(all);
}

bool UnsettledPlacements::isEmpty()
{
    QMutexLocker lock(&storeMutex());
    return loadedLocked().isEmpty();
}

bool UnsettledPlacements::contains(const PlacedFileRecord &record)
{
    QMutexLocker lock(&storeMutex());
    const QList<PlacedFileRecord> &all = loadedLocked();
    return std::any_of(all.cbegin(), all.cend(), [&](const PlacedFileRecord &kept) {
        return PathKey::equal(kept.source, record.source) && PathKey::equal(kept.destination, record.destination);
    });
}

bool UnsettledPlacements::holds(const QString &path)
{
    QMutexLocker lock(&storeMutex());
    loadedLocked();
    return !heldSources().isEmpty() && heldSources().contains(PathKey::key(path));
}
