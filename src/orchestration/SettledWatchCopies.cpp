#include "orchestration/SettledWatchCopies.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

QMutex &fileMutex()
{
    static QMutex mutex;
    return mutex;
}

bool saveEntries(const QList<SettledWatchCopies::Entry> &all);

QList<SettledWatchCopies::Entry> loadEntries()
{
    QList<SettledWatchCopies::Entry> entries;
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(SettledWatchCopies::filePath(), JsonFileIO::Root::Array);
    if (!loaded.ok())
        return entries;
    for (const QJsonValue &element : loaded.array()) {
        const QJsonObject o = element.toObject();
        SettledWatchCopies::Entry entry;
        entry.path = o.value(QStringLiteral("path")).toString();
        entry.size = qint64(o.value(QStringLiteral("size")).toDouble(-1));
        entry.mtimeMs = qint64(o.value(QStringLiteral("mtimeMs")).toDouble(0));
        if (entry.path.startsWith(QLatin1Char('/')) && entry.size >= 0)
            entries.append(entry);
    }
    return entries;
}

} // namespace

QString SettledWatchCopies::filePath()
{
    return AppDataPaths::recoveryDirectory() + QStringLiteral("/settled_watch_copies.json");
}

bool SettledWatchCopies::add(const QList<Entry> &entries)
{
    if (entries.isEmpty())
        return true;
    QMutexLocker lock(&fileMutex());
    QList<Entry> all = loadEntries();
    for (const Entry &entry : entries) {
        all.removeIf([&](const Entry &earlier) { return PathKey::equal(earlier.path, entry.path); });
        all.append(entry);
    }
    return saveEntries(all);
}

namespace {

bool saveEntries(const QList<SettledWatchCopies::Entry> &all)
{
    QJsonArray array;
    for (const SettledWatchCopies::Entry &entry : all) {
        QJsonObject o;
        o.insert(QStringLiteral("path"), entry.path);
        o.insert(QStringLiteral("size"), double(entry.size));
        o.insert(QStringLiteral("mtimeMs"), double(entry.mtimeMs));
        array.append(o);
    }
    QString error;
    if (!JsonFileIO::save(SettledWatchCopies::filePath(), array, &error)) {
        qWarning().noquote() << QStringLiteral("[Recovery] finished watch copies not saved: %1").arg(error);
        return false;
    }
    return true;
}

} // namespace

QList<SettledWatchCopies::Entry> SettledWatchCopies::waiting()
{
    QMutexLocker lock(&fileMutex());
    return loadEntries();
}

bool SettledWatchCopies::forget(const QList<Entry> &entries)
{
    if (entries.isEmpty())
        return true;
    QMutexLocker lock(&fileMutex());
    QList<Entry> all = loadEntries();
    const qsizetype before = all.size();
    all.removeIf([&](const Entry &kept) {
        return std::any_of(entries.cbegin(), entries.cend(), [&](const Entry &taken) {
            return PathKey::equal(kept.path, taken.path) && kept.size == taken.size && kept.mtimeMs == taken.mtimeMs;
        });
    });
    if (all.size() == before)
        return true;
    if (all.isEmpty()) {
        if (::unlink(NativePath::encode(filePath()).constData()) != 0 && errno != ENOENT) {
            qWarning().noquote() << QStringLiteral("[Recovery] finished watch copies could not be removed");
            return false;
        }
        return true;
    }
    return saveEntries(all);
}
