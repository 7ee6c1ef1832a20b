#include "transfer/engine/TransferOperationContext.h"

#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "platform/ShareMountMemory.h"
#include "transfer/engine/PlacedFileSettlement.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferRunLedger.h"

#include "platform/NativePath.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <sys/stat.h>

namespace {

int clampPercent(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, 100));
}

QString formatBytes(const QLocale &locale, qint64 bytes)
{
    return locale.formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

// Whether a destination's modification time is the source's, as far as the
// destination's file system keeps a time: to the nanosecond, or cut to the
// microsecond, the hundredth of a second or the whole second (sshfs and
// many shares keep whole seconds), or the even second FAT keeps.
bool sameTimeAsKept(const struct timespec &source, const struct timespec &kept)
{
    if (source.tv_sec == kept.tv_sec && source.tv_nsec == kept.tv_nsec)
        return true;
    for (const long step : {1000L, 10000000L, 1000000000L}) {
        if (kept.tv_sec == source.tv_sec && kept.tv_nsec == source.tv_nsec - source.tv_nsec % step)
            return true;
    }
    if (kept.tv_nsec != 0 || kept.tv_sec % 2 != 0)
        return false;
    // FAT rounds to the even second, down or up.
    return kept.tv_sec == source.tv_sec - source.tv_sec % 2
        || (kept.tv_sec == source.tv_sec + 1 && (source.tv_sec % 2 != 0));
}

// Whether the file at destination is the copy of source that an interrupted
// run wrote: a regular file of the same size whose time equals the source's
// as the destination keeps it (a move keeps it), or one written after that
// run began (a copy's own time; a move's copy whose time its file system
// did not take).
TransferOperationContext::ResumedMatch resumedFileMatch(const QString &source, const QString &destination,
                                                        qint64 sinceMs, bool move)
{
    using Match = TransferOperationContext::ResumedMatch;
    struct stat from;
    struct stat to;
    if (::lstat(NativePath::encode(source).constData(), &from) != 0
        || ::lstat(NativePath::encode(destination).constData(), &to) != 0)
        return Match::None;
    if (!S_ISREG(from.st_mode) || !S_ISREG(to.st_mode) || from.st_size != to.st_size)
        return Match::None;
    if (move && sameTimeAsKept(from.st_mtim, to.st_mtim))
        return Match::SameTime;
    // The destination's clock may keep whole seconds only: the second the
    // run began counts as after it.
    const qint64 writtenMs = qint64(to.st_mtim.tv_sec) * 1000 + to.st_mtim.tv_nsec / 1000000;
    if (writtenMs >= sinceMs - sinceMs % 1000)
        return move ? Match::WrittenSince : Match::SameTime;
    return Match::None;
}
} // namespace

QString TransferOperationContext::etaText(qint64 remainingBytes, double bytesPerSecond)
{
    if (remainingBytes <= 0)
        return tr("約 0 秒");
    if (!(bytesPerSecond > 0))
        return QStringLiteral("-");
    const qint64 seconds = qint64(double(remainingBytes) / bytesPerSecond);
    if (seconds < 60)
        return tr("約 %1 秒").arg(seconds);
    if (seconds < 3600)
        return tr("約 %1 分").arg((seconds + 59) / 60);
    return tr("約 %1 時間 %2 分").arg(seconds / 3600).arg(((seconds % 3600) + 59) / 60);
}

TransferConflictPolicy TransferOperationContext::conflictPolicy() const
{
    if (options.autoRename)
        return TransferConflictPolicy::AutoRename;
    if (options.overwrite)
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

TransferCommon::EntryKind TransferOperationContext::learnSource(const QString &path)
{
    knownSource = KnownSource();
    sourceRemoved = false;
    struct stat st;
    if (path.isEmpty() || NativePath::encode(path).isEmpty())
        return TransferCommon::EntryKind::None;
    // Nothing there is known too: the move says so without asking again.
    knownSource.path = path;
    if (!TransferCommon::lstatOnce(path, &st))
        return TransferCommon::EntryKind::None;
    // A share serving this and other calls in turn is busy, not gone.
    ShareCallGuard::noteAnswer(ShareCallGuard::shareOf(path));
    if (S_ISREG(st.st_mode))
        knownSource.kind = TransferCommon::EntryKind::File;
    else if (S_ISDIR(st.st_mode))
        knownSource.kind = TransferCommon::EntryKind::Directory;
    else if (S_ISLNK(st.st_mode))
        knownSource.kind = TransferCommon::EntryKind::Link;
    else
        knownSource.kind = TransferCommon::EntryKind::Special;
    if (knownSource.kind != TransferCommon::EntryKind::Link)
        knownSource.metadata = SourceMetadataGuard::fromStat(st);
    knownSource.device = quint64(st.st_dev);
    knownSource.inode = quint64(st.st_ino);
    return knownSource.kind;
}

void TransferOperationContext::setResumedPlacements(const QList<PlacedFileRecord> &records,
                                                    const QStringList &released)
{
    m_resumedPlacements.clear();
    for (const PlacedFileRecord &record : records)
        m_resumedPlacements.insert(PathKey::key(record.source), record);
    m_resumedReleased.clear();
    for (const QString &source : released)
        m_resumedReleased.insert(PathKey::key(source));
}

const PlacedFileRecord *TransferOperationContext::resumedPlacement(const QString &source) const
{
    if (resumeSinceMs <= 0 || source.isEmpty())
        return nullptr;
    const auto found = m_resumedPlacements.constFind(PathKey::key(source));
    return found == m_resumedPlacements.cend() ? nullptr : &found.value();
}

void TransferOperationContext::queuePlacement(const PlacedFileRecord &record)
{
    if (!notePlacements)
        return;
    m_queuedPlacements.append(record);
    if (!m_lastPlacementSave.isValid())
        m_lastPlacementSave.start();
    else if (m_lastPlacementSave.elapsed() >= kPlacementBatchMs)
        saveQueuedPlacements();
}

void TransferOperationContext::saveQueuedPlacements()
{
    if (m_queuedPlacements.isEmpty() || !notePlacements)
        return;
    notePlacements(m_queuedPlacements);
    m_queuedPlacements.clear();
    m_lastPlacementSave.start();
}

bool TransferOperationContext::destinationWithinReach(const QString &path, QString *error) const
{
    const ShareMountMemory::Gone gone = ShareMountMemory::goneFrom(TransferCommon::absoluteClean(path));
    if (!gone.isGone())
        return true;
    const QString text = gone.other
                             ? tr("共有 %1 の場所に別のファイルシステムがマウントされているため、書き込みませんでした: %2")
                                   .arg(PathText::shown(gone.share), PathText::shown(path))
                             : tr("共有 %1 がマウントされていないため、そのマウントポイントには書き込みませんでした: %2")
                                   .arg(PathText::shown(gone.share), PathText::shown(path));
    TransferCommon::setError(error, text);
    emitLog(QStringLiteral("[Transfer] not written, the share of its folder is not mounted there now share=%1 "
                           "otherFileSystem=%2 file=%3")
                .arg(PathText::shown(gone.share), gone.other ? QStringLiteral("yes") : QStringLiteral("no"),
                     PathText::shown(path)));
    return false;
}

TransferConflictDecision TransferOperationContext::decideDestination(const QString &path,
                                                                    TransferConflictResolver::DestinationClaim *claim,
                                                                    bool knownAbsent,
                                                                    const QString &source) const
{
    QString unreachable;
    if (!destinationWithinReach(path, &unreachable)) {
        TransferConflictDecision refused;
        refused.failed = true;
        refused.error = unreachable;
        return refused;
    }
    const PlacedFileRecord *placed = resumedPlacement(source);
    if (placed && placed->placedFileIsThere()) {
        // The interrupted run's own copy is under its final name (whatever
        // name this run's policy would choose now): done, unless its source
        // changed since that run read it. Then that copy goes and the source
        // is skipped as changed, kept whole to be filed again whole, as any
        // source that changed after it was planned is. Another file under
        // the source's name (a later recording) is filed as any other, and
        // the copy of the first stays.
        SourceMetadataSnapshot current;
        const PlacedFileSettlement::SourceNow look = PlacedFileSettlement::lookAtSource(*placed, &current);
        if (look == PlacedFileSettlement::SourceNow::Another) {
            emitLog(QStringLiteral("[Transfer] another file has the name the interrupted run moved, filed as its own; "
                                   "that run's copy kept file=%1")
                        .arg(PathText::fileName(source)));
        } else if (look != PlacedFileSettlement::SourceNow::Changed) {
            TransferConflictDecision done;
            done.finalPath = placed->destination;
            done.skip = true;
            done.skipReason = TransferSkipReason::DestinationExists;
            done.alreadyDone = true;
            return done;
        } else {
            const bool dropped = PlacedFileSettlement::dropPlacedFile(*placed);
            emitLog(QStringLiteral("[Transfer] source changed since the interrupted run read it, that run's copy %1 file=%2")
                        .arg(dropped ? QStringLiteral("removed") : QStringLiteral("could not be removed"),
                             PathText::fileName(source)));
            TransferConflictDecision changed;
            changed.finalPath = placed->destination;
            changed.skip = true;
            changed.skipReason = TransferSkipReason::SourceChanged;
            return changed;
        }
    }
    TransferConflictDecision d =
        TransferConflictResolver::resolveFileDestination(path, conflictPolicy(), claim, knownAbsent);
    // A recorded file that is not there any more is not guessed at, and
    // neither is a file at a source whose move that run finished: it is
    // another file (a later recording under the same name).
    if (!placed && resumeSinceMs > 0 && !source.isEmpty() && !m_resumedReleased.contains(PathKey::key(source))
        && (d.replacing || d.renamed || d.skip)) {
        const QString original = d.renamed ? QDir::cleanPath(path) : d.finalPath;
        const ResumedMatch match = resumedFileMatch(source, original, resumeSinceMs, resumeIsMove);
        if (match != ResumedMatch::None) {
            if (claim)
                claim->release();
            TransferConflictDecision done;
            // Only its time says it is the run's: its source stays.
            done.unproven = match == ResumedMatch::WrittenSince;
            done.finalPath = original;
            done.skip = true;
            done.skipReason = TransferSkipReason::DestinationExists;
            done.alreadyDone = true;
            return done;
        }
    }
    const bool existing = d.replacing || (d.skip && d.skipReason == TransferSkipReason::DestinationExists);
    if (!existing || !ownCommits || !ownCommits->covers(d.finalPath))
        return d;
    if (claim)
        claim->release();
    TransferConflictDecision kept;
    kept.finalPath = d.finalPath;
    kept.skip = true;
    kept.skipReason = TransferSkipReason::DestinationExists;
    kept.message = tr("この転送で先に書き込んだファイルは置き換えずにスキップしました: %1").arg(PathText::shown(d.finalPath));
    emitLog(kept.message);
    return kept;
}

void TransferOperationContext::acceptResumedFile(const TransferConflictDecision &decision)
{
    if (ownCommits)
        ownCommits->record(decision.finalPath);
    currentDestination = decision.finalPath;
    ++resumedDoneCount;
}

void TransferOperationContext::acceptDecision(const TransferConflictDecision &decision)
{
    if (ownCommits)
        ownCommits->record(decision.finalPath);
    currentDestination = decision.finalPath;
    if (!decision.message.isEmpty())
        pendingNotice = decision.message;
    if (decision.renamed) {
        ++renamedCount;
        emitLog(decision.message);
    }
    if (decision.replacing)
        ++replacedCount;
}

void TransferOperationContext::writeByteOutputs(qint64 fileDone) const
{
    if (overallBytesOut)
        overallBytesOut->store(completedBytes + fileDone, std::memory_order_relaxed);
    if (fileBytesOut)
        fileBytesOut->store(fileDone, std::memory_order_relaxed);
}

ProgressInfo TransferOperationContext::baseRecord(const QString &source, int state) const
{
    ProgressInfo info;
    info.filePath = source;
    info.fileName = source.mid(source.lastIndexOf(QLatin1Char('/')) + 1);
    info.destinationPath = currentDestination;
    info.state = state;
    info.health = TransferHealth(health);
    info.idleSeconds = idleSeconds;
    return info;
}

void TransferOperationContext::fillOverallByBytes(ProgressInfo &info, qint64 overallDone) const
{
    info.totalBytes = overallTotalBytes;
    info.doneBytes = overallDone;
    info.overallPercent = clampPercent(overallDone * 100 / std::max<qint64>(overallTotalBytes, 1));
    // The total is the same for every record of a run: formatted once.
    if (!m_textCache.locale)
        m_textCache.locale = std::make_shared<QLocale>();
    if (m_textCache.totalBytes != overallTotalBytes || m_textCache.totalText.isNull()) {
        m_textCache.totalBytes = overallTotalBytes;
        m_textCache.totalText = formatBytes(*m_textCache.locale, overallTotalBytes);
    }
    // "%1 / %2  %3%", put together directly: this runs once per file.
    info.overallText = formatBytes(*m_textCache.locale, overallDone) + QLatin1String(" / ") + m_textCache.totalText
        + QLatin1String("  ") + QString::number(info.overallPercent) + QLatin1Char('%');
    const qint64 elapsed = info.elapsedMs;
    const double speed = elapsed >= 1 ? double(overallDone) * 1000.0 / double(elapsed) : 0.0;
    if (elapsed < 1 || !(speed > 0)) {
        info.speedBytesPerSecond = 0;
        if (m_textCache.notComputable.isNull())
            m_textCache.notComputable = tr("計算不能");
        info.etaText = m_textCache.notComputable;
    } else {
        info.speedBytesPerSecond = speed;
        info.etaText = etaText(std::max<qint64>(overallTotalBytes - overallDone, 0), speed);
    }
}

qint64 TransferOperationContext::elapsedNow() const
{
    return runClock && runClock->isValid() ? std::max(runClock->elapsed(), elapsedMs) : elapsedMs;
}

void TransferOperationContext::fillOverallByCount(ProgressInfo &info) const
{
    info.overallPercent = totalFiles < 1 ? 0 : clampPercent(qint64(doneFiles) * 100 / totalFiles);
    info.overallText = QStringLiteral("%1 / %2  %3%").arg(doneFiles).arg(totalFiles).arg(info.overallPercent);
}

void TransferOperationContext::notifyCopyBytes(qint64 done, qint64 total, const QString &source,
                                               const QString &notice, bool moreFollow) const
{
    writeByteOutputs(done);
    if (!progress)
        return;
    const bool finalReport = total >= 1 && done >= total && !moreFollow;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!finalReport && lastNotifyMs > 0 && now - lastNotifyMs < kNotifyIntervalMs)
        return;
    lastNotifyMs = now;

    ProgressInfo info = baseRecord(source, 2);
    if (m_textCache.copying.isNull())
        m_textCache.copying = tr("コピー中");
    info.statusText = !pendingNotice.isEmpty() ? pendingNotice : !notice.isEmpty() ? notice : m_textCache.copying;
    info.filePercent = clampPercent(done * 100 / std::max<qint64>(total, 1));
    info.fileProgressText = QString::number(info.filePercent) + QLatin1Char('%');
    info.fileDoneBytes = done;
    info.fileTotalBytes = std::max<qint64>(total, 1);
    info.filesDone = doneFiles;
    info.filesTotal = totalFiles;
    info.skippedFiles = skippedChanged + skippedMissing + skippedExisting;
    info.skippedChanged = skippedChanged;
    info.skippedMissing = skippedMissing;
    info.skippedExisting = skippedExisting;
    info.skippedBytes = skippedBytes;
    info.countMode = countMode;
    info.elapsedMs = elapsedNow();
    if (countMode) {
        info.totalBytes = overallTotalBytes;
        info.doneBytes = completedBytes + done;
        fillOverallByCount(info);
        info.etaText = tr("計算不能");
        info.speedBytesPerSecond = 0;
    } else {
        fillOverallByBytes(info, completedBytes + done);
    }
    if (progress)
        progress(info);
}

void TransferOperationContext::notifyFastMove(const QString &source, int percent, const QString &percentText) const
{
    if (overallBytesOut)
        overallBytesOut->store(completedBytes, std::memory_order_relaxed);
    ProgressInfo info = baseRecord(source, 3);
    info.statusText = tr("高速移動中");
    info.fileProgressText = percentText.isEmpty() ? tr("完了待ち") : percentText;
    info.filePercent = clampPercent(percent);
    info.totalBytes = overallTotalBytes;
    info.doneBytes = completedBytes;
    info.filesDone = doneFiles;
    info.filesTotal = totalFiles;
    fillOverallByCount(info);
    info.countMode = true;
    info.etaText = tr("計算不可");
    if (progress)
        progress(info);
}

void TransferOperationContext::notifyCopyDeleteMove(const QString &source, int percent, qint64 done, qint64 total) const
{
    writeByteOutputs(done);
    ProgressInfo info = baseRecord(source, 4);
    info.statusText = tr("コピー後削除（移動）");
    info.filePercent = clampPercent(percent);
    info.fileProgressText = QStringLiteral("%1%").arg(info.filePercent);
    info.fileDoneBytes = done;
    info.fileTotalBytes = std::max<qint64>(total, 1);
    info.filesDone = doneFiles;
    info.filesTotal = totalFiles;
    info.countMode = false;
    info.elapsedMs = elapsedNow();
    fillOverallByBytes(info, completedBytes + done);
    if (progress)
        progress(info);
}
