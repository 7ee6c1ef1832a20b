// The log of the files a run puts in place and of the sources it released:
// one line a note, appended beside the journal while the run lasts.

#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferRecoveryJournalInternal.h"

#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "transfer/engine/PlacedFileRecord.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtDebug>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log beside the journal where the run's placed files are written down,
// one line a record (see notePlacedFiles).
QString placedLogPath()
{
    return PathText::parentPathOrDot(TransferRecoveryJournal::filePath()) + QStringLiteral("/active_transfer_placed.jsonl");
}

// The id of the run whose journal is on disk, read again only when the
// file was replaced or changed (its inode and change time): a record costs
// a look at the journal, not a read of it. Under journalWriters().
QString runningExecutionId()
{
    static QString cachedId;
    static struct stat cachedStat = {};
    struct stat st;
    if (::stat(NativePath::encode(TransferRecoveryJournal::filePath()).constData(), &st) != 0)
        return QString();
    if (!cachedId.isEmpty() && st.st_ino == cachedStat.st_ino && st.st_dev == cachedStat.st_dev
        && st.st_ctim.tv_sec == cachedStat.st_ctim.tv_sec && st.st_ctim.tv_nsec == cachedStat.st_ctim.tv_nsec
        && st.st_size == cachedStat.st_size)
        return cachedId;
    const TransferRecoveryState state = TransferRecoveryJournalInternal::loadJournalFile();
    cachedId = state.valid ? state.executionId : QString();
    cachedStat = st;
    return cachedId;
}

// Appends one line a value ({"executionId": id, key: value}) to the log of
// placed files while the journal on disk is run executionId's, synced:
// each costs the same however many the run holds, and the journal itself
// is not written. failure: the log line's text when it fails.
bool appendRunLines(const QString &executionId, const QString &key, const QList<QJsonValue> &values,
                    const QString &failure)
{
    if (values.isEmpty() || executionId.isEmpty())
        return false;
    QList<QJsonObject> lines;
    for (const QJsonValue &value : values)
        lines.append(QJsonObject{{QStringLiteral("executionId"), executionId}, {key, value}});
    QMutexLocker writer(&TransferRecoveryJournalInternal::journalWriters());
    if (executionId != runningExecutionId())
        return false;
    QString error;
    if (!JsonFileIO::appendLines(placedLogPath(), lines, &error)) {
        qWarning().noquote() << QStringLiteral("[Recovery] %1 %2").arg(failure, error);
        return false;
    }
    return true;
}

} // namespace

namespace TransferRecoveryJournalInternal {

bool removePlacedLog()
{
    return ::unlink(NativePath::encode(placedLogPath()).constData()) == 0 || errno == ENOENT;
}

// The records of run executionId in the log, in the order written: a later
// record of the same source or final name replaces an earlier one, and a
// source the run released (its move finished) ends its record.
void mergePlacedLog(TransferRecoveryState *state)
{
    // A run of a few hundred thousand files writes this much.
    constexpr qint64 kMaxLogBytes = 512LL * 1024 * 1024;
    bool ok = false;
    const QList<QJsonObject> lines = JsonFileIO::loadLines(placedLogPath(), &ok, kMaxLogBytes);
    if (!ok)
        qWarning().noquote() << QStringLiteral("[Recovery] the record of placed files could not be read");
    QList<PlacedFileRecord> &records = state->placedFiles;
    QHash<QString, qsizetype> bySource;
    QHash<QString, qsizetype> byDestination;
    for (qsizetype i = 0; i < records.size(); ++i) {
        bySource.insert(PathKey::key(records.at(i).source), i);
        byDestination.insert(PathKey::key(records.at(i).destination), i);
    }
    QList<bool> ended(records.size(), false);
    for (const QJsonObject &line : lines) {
        if (line.value(QStringLiteral("executionId")).toString() != state->executionId)
            continue;
        const QJsonValue released = line.value(QStringLiteral("released"));
        if (released.isString()) {
            state->releasedSources.append(released.toString());
            const auto found = bySource.constFind(PathKey::key(released.toString()));
            if (found != bySource.cend())
                ended[found.value()] = true;
            continue;
        }
        const PlacedFileRecord record = PlacedFileRecord::fromJson(line.value(QStringLiteral("record")).toObject());
        if (!record.isValid())
            continue;
        const QString sourceKey = PathKey::key(record.source);
        const QString destinationKey = PathKey::key(record.destination);
        for (const auto *index : {&bySource, &byDestination}) {
            const auto found = index->constFind(index == &bySource ? sourceKey : destinationKey);
            if (found != index->cend())
                ended[found.value()] = true;
        }
        bySource.insert(sourceKey, records.size());
        byDestination.insert(destinationKey, records.size());
        records.append(record);
        ended.append(false);
    }
    QList<PlacedFileRecord> live;
    live.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!ended.at(i))
            live.append(records.at(i));
    }
    records = live;
}

} // namespace TransferRecoveryJournalInternal

bool TransferRecoveryJournal::notePlacedFile(const PlacedFileRecord &record, const QString &executionId)
{
    return notePlacedFiles({record}, executionId);
}

bool TransferRecoveryJournal::notePlacedFiles(const QList<PlacedFileRecord> &records, const QString &executionId)
{
    QList<QJsonValue> values;
    for (const PlacedFileRecord &record : records) {
        if (record.isValid())
            values.append(record.toJson());
    }
    const QString name = records.isEmpty() ? QString() : PathText::fileName(records.last().destination);
    return appendRunLines(executionId, QStringLiteral("record"), values,
                          QStringLiteral("failed to record a file put in place file=%1").arg(name));
}

bool TransferRecoveryJournal::noteReleasedSources(const QStringList &sources, const QString &executionId)
{
    QList<QJsonValue> values;
    for (const QString &source : sources)
        values.append(source);
    return appendRunLines(executionId, QStringLiteral("released"), values,
                          QStringLiteral("failed to note a released source"));
}
