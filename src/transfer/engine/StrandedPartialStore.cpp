#include "transfer/engine/StrandedPartialStore.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/DirectorySync.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/OwnedPartialWalk.h"
#include "transfer/engine/StrandedPartialSweeper.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QMutex &storeMutex()
{
    static QMutex mutex;
    return mutex;
}

QJsonObject entryToJson(const StrandedPartial &entry)
{
    QJsonObject o;
    o.insert(QStringLiteral("path"), entry.path);
    o.insert(QStringLiteral("destination"), entry.destination);
    o.insert(QStringLiteral("executionId"), entry.executionId);
    o.insert(QStringLiteral("recordedAtMs"), double(entry.recordedAtMs));
    o.insert(QStringLiteral("reason"), entry.reason);
    if (!entry.share.isEmpty())
        o.insert(QStringLiteral("share"), entry.share);
    if (!entry.fileSystem.isEmpty())
        o.insert(QStringLiteral("fileSystem"), entry.fileSystem);
    if (entry.searchFolder) {
        o.insert(QStringLiteral("searchFolder"), true);
        o.insert(QStringLiteral("walkBelow"), entry.walkBelow);
        if (entry.searchStarted) {
            o.insert(QStringLiteral("searchStarted"), true);
            o.insert(QStringLiteral("searchLeft"), QJsonArray::fromStringList(entry.searchLeft));
            o.insert(QStringLiteral("searchPassed"), entry.searchPassed);
            o.insert(QStringLiteral("searchRemoved"), entry.searchRemoved);
        }
        if (entry.shareGone)
            o.insert(QStringLiteral("shareGone"), true);
    }
    return o;
}

StrandedPartial entryFromJson(const QJsonObject &o)
{
    StrandedPartial entry;
    entry.path = o.value(QStringLiteral("path")).toString();
    entry.destination = o.value(QStringLiteral("destination")).toString();
    entry.executionId = o.value(QStringLiteral("executionId")).toString();
    entry.recordedAtMs = qint64(o.value(QStringLiteral("recordedAtMs")).toDouble(0));
    entry.reason = o.value(QStringLiteral("reason")).toString();
    entry.searchFolder = o.value(QStringLiteral("searchFolder")).toBool(false);
    entry.share = o.value(QStringLiteral("share")).toString();
    entry.fileSystem = o.value(QStringLiteral("fileSystem")).toString();
    entry.walkBelow = o.value(QStringLiteral("walkBelow")).toBool(true);
    entry.searchStarted = o.value(QStringLiteral("searchStarted")).toBool(false);
    for (const QJsonValue &folder : o.value(QStringLiteral("searchLeft")).toArray()) {
        const QString text = folder.toString();
        if (text.startsWith(QLatin1Char('/')))
            entry.searchLeft.append(text);
    }
    entry.searchPassed = std::max(0, o.value(QStringLiteral("searchPassed")).toInt(0));
    entry.searchRemoved = std::max(0, o.value(QStringLiteral("searchRemoved")).toInt(0));
    entry.shareGone = o.value(QStringLiteral("shareGone")).toBool(false);
    return entry;
}

bool saveLocked(const QList<StrandedPartial> &entries);

QList<StrandedPartial> loadLocked()
{
    QList<StrandedPartial> entries;
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(StrandedPartialStore::filePath());
    if (!loaded.ok()) {
        if (loaded.failedOnExistingFile())
            qWarning().noquote() << QStringLiteral("[Transfer] list of partial files to remove unreadable file=%1 error=%2")
                                        .arg(StrandedPartialStore::filePath(), loaded.error);
        // Kept aside once is enough: every later look would copy it again.
        if (!loaded.preservedCopyPath.isEmpty())
            saveLocked({});
        return entries;
    }
    const QJsonObject root = loaded.object();
    if (root.value(QStringLiteral("schemaVersion")).toInt(0) != StrandedPartialStore::kSchemaVersion)
        return entries;
    for (const QJsonValue &value : root.value(QStringLiteral("partials")).toArray()) {
        const StrandedPartial entry = entryFromJson(value.toObject());
        if (!entry.path.isEmpty())
            entries.append(entry);
    }
    return entries;
}

bool syncFolderOf(const QString &path)
{
    QString error;
    if (DirectorySync::sync(PathText::parentPathOrDot(path), &error))
        return true;
    qWarning().noquote() << QStringLiteral("[Transfer] %1").arg(error);
    return false;
}

bool saveLocked(const QList<StrandedPartial> &entries)
{
    const QString path = StrandedPartialStore::filePath();
    // A save killed between its link and its rename left its temporary file.
    JsonFileIO::removeLeftoverSaves(path);
    if (entries.isEmpty()) {
        if (::unlink(NativePath::encode(path).constData()) != 0 && errno != ENOENT)
            return false;
        return syncFolderOf(path);
    }
    const QString folder = PathText::parentPathOrDot(path);
    const bool folderExisted = QDir(folder).exists();
    if (!QDir().mkpath(folder))
        return false;
    QJsonArray list;
    for (const StrandedPartial &entry : entries)
        list.append(entryToJson(entry));
    QJsonObject root;
    root.insert(QStringLiteral("schemaVersion"), StrandedPartialStore::kSchemaVersion);
    root.insert(QStringLiteral("partials"), list);
    QString error;
    if (!JsonFileIO::save(path, QJsonDocument(root), &error, QJsonDocument::Compact)) {
        qWarning().noquote() << QStringLiteral("[Transfer] cannot save the list of partial files to remove file=%1 error=%2")
                                    .arg(path, error);
        return false;
    }
    // A new recovery folder must reach the disk with its own entry too.
    return syncFolderOf(path) && (folderExisted || syncFolderOf(folder));
}

} // namespace

QString StrandedPartialStore::filePath()
{
    return PathText::childPath(AppDataPaths::recoveryDirectory(), QStringLiteral("stranded_partials.json"));
}

bool StrandedPartialStore::removeOrKeep(const QString &partial, const QString &destination,
                                        const QString &executionId, QString *reason)
{
    const QByteArray encoded = NativePath::encode(partial);
    if (encoded.isEmpty() || ::unlink(encoded.constData()) == 0 || errno == ENOENT)
        return true;
    const int err = errno;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(err));
    keep(partial, destination, executionId, err);
    return false;
}

bool StrandedPartialStore::keep(const QString &partial, const QString &destination, const QString &executionId,
                                int err)
{
    StrandedPartial entry;
    entry.path = partial;
    entry.destination = destination;
    entry.executionId = executionId;
    entry.recordedAtMs = QDateTime::currentMSecsSinceEpoch();
    entry.reason = QString::fromLocal8Bit(std::strerror(err));
    entry.share = ShareCallGuard::shareOf(partial);
    entry.fileSystem = ShareCallGuard::fileSystemAt(entry.share);
    return add(entry);
}

bool StrandedPartialStore::add(const StrandedPartial &entry)
{
    if (!isOwnPartialName(entry))
        return false;
    bool saved = false;
    {
        QMutexLocker lock(&storeMutex());
        QList<StrandedPartial> entries = loadLocked();
        entries.removeIf([&](const StrandedPartial &stored) { return stored.sameRecord(entry); });
        entries.append(entry);
        saved = saveLocked(entries);
    }
    // Also when the save failed: a sweeper of this run still removes it.
    StrandedPartialSweeper::wakeAll(entry);
    return saved;
}

int StrandedPartialStore::removeLeftoverSaves()
{
    QMutexLocker lock(&storeMutex());
    return JsonFileIO::removeLeftoverSaves(filePath());
}

QList<StrandedPartial> StrandedPartialStore::load()
{
    QMutexLocker lock(&storeMutex());
    return loadLocked();
}

bool StrandedPartialStore::forget(const QList<StrandedPartial> &settled)
{
    if (settled.isEmpty())
        return true;
    QMutexLocker lock(&storeMutex());
    QList<StrandedPartial> entries = loadLocked();
    const qsizetype before = entries.size();
    entries.removeIf([&](const StrandedPartial &entry) {
        return std::any_of(settled.cbegin(), settled.cend(),
                           [&](const StrandedPartial &done) { return done.sameRecord(entry); });
    });
    return entries.size() == before || saveLocked(entries);
}

bool StrandedPartialStore::saveProgress(const StrandedPartial &entry)
{
    QMutexLocker lock(&storeMutex());
    QList<StrandedPartial> entries = loadLocked();
    bool found = false;
    for (StrandedPartial &stored : entries) {
        if (stored.sameRecord(entry)) {
            stored = entry;
            found = true;
        }
    }
    return found && saveLocked(entries);
}

bool StrandedPartialStore::searchWaitsOnShare(const QString &share)
{
    if (share.isEmpty() || !hasRecords())
        return false;
    const QList<StrandedPartial> entries = load();
    return std::any_of(entries.cbegin(), entries.cend(), [&](const StrandedPartial &entry) {
        return entry.searchFolder && !entry.searchStarted && !entry.shareGone
               && ShareCallGuard::shareOf(entry.path) == share;
    });
}

bool StrandedPartialStore::hasRecords()
{
    return ::access(NativePath::encode(filePath()).constData(), F_OK) == 0;
}

bool StrandedPartialStore::isOwnPartialName(const StrandedPartial &entry)
{
    if (!entry.path.startsWith(QLatin1Char('/')) || entry.path.contains(QLatin1String("/../"))
        || entry.path.endsWith(QLatin1String("/..")))
        return false;
    const QString id = entry.executionId.trimmed();
    // A search removes by the run's suffix alone: only a real run id will do.
    if (entry.searchFolder)
        return OwnedPartialWalk::isCanonicalRunId(id);
    if (!id.isEmpty())
        return TransferConflictResolver::isOwnedPartialPath(entry.path, id);
    return TransferConflictResolver::isPartialPath(entry.path);
}
