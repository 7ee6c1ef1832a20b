#include "orchestration/TransferReservationWorker.h"

#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "orchestration/ShareThreadWatches.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "settings/SettingsAccessors.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferRunLedger.h"
#include "transfer/engine/VolumeUtils.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <sys/stat.h>

namespace {

bool isMoveTask(const TransferTask &task)
{
    return task.operationType == QLatin1String("Move");
}

} // namespace

TransferReservationWorker::TransferReservationWorker(QObject *parent)
    : QObject(parent)
{
}

void TransferReservationWorker::setTransferTasks(const QList<TransferTask> &tasks)
{
    m_tasks = tasks;
}

void TransferReservationWorker::setPostAction(TransferPostAction action)
{
    m_postAction.store(int(action));
}

TransferPostAction TransferReservationWorker::postAction() const
{
    return TransferPostAction(m_postAction.load());
}

void TransferReservationWorker::setProgressCoalescing(bool on)
{
    QMutexLocker locker(&m_progressMutex);
    m_coalesceProgress = on;
}

void TransferReservationWorker::reportProgress(const ProgressInfo &info, bool force)
{
    ProgressInfo record;
    {
        QMutexLocker locker(&m_progressMutex);
        if (!m_coalesceProgress) {
            locker.unlock();
            emit progressUpdated(info);
            return;
        }
        m_pendingProgress = info;
        m_hasPendingProgress = true;
        if (m_progressInFlight)
            return; // the receiver takes it when it is done with the last one
        if (!force && m_lastPostTimer.isValid() && m_lastPostTimer.elapsed() < kCoalesceIntervalMs)
            return; // goes out with a later report (the engine reports at least every 150 ms)
        m_progressInFlight = true;
        m_hasPendingProgress = false;
        record = m_pendingProgress;
        m_lastPostTimer.restart();
    }
    emit progressUpdated(record);
}

bool TransferReservationWorker::takeCoalescedProgress(ProgressInfo *out)
{
    QMutexLocker locker(&m_progressMutex);
    if (m_hasPendingProgress) {
        *out = m_pendingProgress;
        m_hasPendingProgress = false;
        return true;
    }
    m_progressInFlight = false;
    return false;
}

void TransferReservationWorker::setExecutionId(const QString &executionId)
{
    m_executionId = executionId;
}

void TransferReservationWorker::setOwnCommitLedger(std::shared_ptr<TransferRunLedger> ledger)
{
    m_ledger = std::move(ledger);
}

void TransferReservationWorker::setResumedSources(const QList<QPair<QString, qint64>> &sources)
{
    m_resumedSources = sources;
}

void TransferReservationWorker::setResumedPlacements(const QList<PlacedFileRecord> &placements,
                                                     const QStringList &released)
{
    m_resumedPlacements = placements;
    m_resumedReleased = released;
}

void TransferReservationWorker::setRecordEverySingleFile(bool every)
{
    m_recordEverySingleFile = every;
}

void TransferReservationWorker::setAfterPlacedHookForTesting(std::function<void(const QString &)> hook)
{
    m_afterPlacedHookForTesting = std::move(hook);
}

bool TransferReservationWorker::isFastMoveTask(const TransferTask &task)
{
    if (task.operationType.size() != 4 || !isMoveTask(task))
        return false;
    if (SettingsAccessors::loadMoveProgressPriority())
        return false;
    if (VolumeUtils::apartByShares(task.sourcePath, task.destinationPath))
        return false;
    const bool sameVolume = VolumeUtils::sameVolume(task.sourcePath, task.destinationPath);
    if (!sameVolume)
        return false;
    const QList<CloudStorageRoot> roots =
        CloudStorageDetector::instance()->rootsForPaths({task.sourcePath, task.destinationPath});
    return CloudStoragePaths::allowsFastRenameMove(sameVolume, task.sourcePath, task.destinationPath, roots);
}

bool TransferReservationWorker::allTasksFastMove(const QList<TransferTask> &tasks)
{
    if (tasks.isEmpty())
        return false;
    for (const TransferTask &task : tasks) {
        if (task.operationType.size() != 4 || !isMoveTask(task))
            return false;
    }
    if (SettingsAccessors::loadMoveProgressPriority())
        return false;
    // The same answer as isFastMoveTask for every task, with the cloud roots
    // read once and the volume test made once per folder pair: a plain file
    // lies on the volume of its folder (a folder may be a mount point).
    // Only the volumes of the tasks' own paths are asked for cloud roots:
    // a share the move does not touch never holds it up.
    // A share on one side only is another volume by the mount table alone:
    // then nothing else is asked.
    QStringList paths;
    paths.reserve(tasks.size() * 2);
    for (const TransferTask &task : tasks) {
        if (VolumeUtils::apartByShares(task.sourcePath, task.destinationPath))
            return false;
        paths << task.sourcePath << task.destinationPath;
    }
    const QList<CloudStorageRoot> roots = CloudStorageDetector::instance()->rootsForPaths(paths);
    QHash<QString, bool> sameVolumeByFolders;
    for (const TransferTask &task : tasks) {
        const bool plainFile = task.size > 0;
        const QString key = (plainFile ? PathText::parentPath(task.sourcePath) : task.sourcePath) + QChar(0)
                            + PathText::parentPath(task.destinationPath);
        auto it = sameVolumeByFolders.constFind(key);
        if (it == sameVolumeByFolders.constEnd())
            it = sameVolumeByFolders.insert(key, VolumeUtils::sameVolume(task.sourcePath, task.destinationPath));
        if (!it.value() || !CloudStoragePaths::allowsFastRenameMove(true, task.sourcePath, task.destinationPath, roots))
            return false;
    }
    return true;
}

qint64 TransferReservationWorker::taskWeight(const TransferTask &task)
{
    if (task.size > 0)
        return task.size;
    return std::max<qint64>(TransferCommon::byteSizeForPath(task.sourcePath), 0);
}

void TransferReservationWorker::setAfterReadHookForTesting(std::function<void(const QString &)> hook)
{
    m_afterReadHookForTesting = std::move(hook);
}

void TransferReservationWorker::initializeSession(const QList<TransferTask> &tasks)
{
    m_totalWeight = 0;
    // A folder's weight is measured once, here, by walking it: the total is
    // made of these figures and each task later adds its own to the done bytes
    // (walking a large tree again after its copy would cost as much as the
    // first walk, and a moved folder is gone by then).
    m_taskWeights.clear();
    m_taskWeights.reserve(tasks.size());
    for (const TransferTask &task : tasks) {
        m_taskWeights.append(taskWeight(task));
        m_totalWeight += std::max<qint64>(m_taskWeights.last(), 1);
    }
    m_allFastMove = allTasksFastMove(tasks);

    m_context = TransferOperationContext();
    m_context.cancelRequested = &cancelRequested;
    m_context.skipRequested = &skipCurrentRequested;
    m_context.overallBytesOut = &bytesDoneLive;
    m_context.fileBytesOut = &currentFileBytesLive;
    m_context.overallTotalBytes = m_totalWeight;
    m_context.completedBytes = 0;
    m_context.totalFiles = int(tasks.size());
    m_context.doneFiles = 0;
    m_context.countMode = m_allFastMove;
    m_context.executionId = m_executionId;
    if (!m_ledger)
        m_ledger = std::make_shared<TransferRunLedger>();
    m_context.ownCommits = m_ledger.get();
    m_context.progress = [this](const ProgressInfo &info) { reportProgress(info); };
    m_context.afterReadHook = m_afterReadHookForTesting;
    m_context.setResumedPlacements(m_resumedPlacements, m_resumedReleased);
    m_context.afterPlacedHook = m_afterPlacedHookForTesting;
    // A run with a journal writes down the files it puts in place, so that
    // a kill right after a rename is finished at the next start.
    if (!m_executionId.isEmpty()) {
        const QString executionId = m_executionId;
        m_context.notePlacements = [executionId](const QList<PlacedFileRecord> &records) {
            TransferRecoveryJournal::notePlacedFiles(records, executionId);
        };
        m_context.noteReleased = [executionId](const QStringList &sources) {
            TransferRecoveryJournal::noteReleasedSources(sources, executionId);
        };
    }
    m_context.recordEverySingleFile = m_recordEverySingleFile;
    m_runTimer.start();
    m_context.runClock = &m_runTimer;
}

void TransferReservationWorker::prepareTaskSourceValidation(const TransferTask &task, bool sourceIsDirectory)
{
    m_context.lastSkipReason = TransferSkipReason::None;
    m_context.validateSource = false;
    m_context.plannedSize = 0;
    m_context.plannedMtimeMs = 0;
    m_context.plannedMtimeKnown = false;
    if (sourceIsDirectory)
        return;
    m_context.validateSource = true;
    m_context.plannedSize = task.size;
    m_context.plannedMtimeKnown = task.modifiedTime.isValid();
    m_context.plannedMtimeMs = task.modifiedTime.isValid() ? task.modifiedTime.toUTC().toMSecsSinceEpoch() : 0;
}

FilePathTransfer::RunContext TransferReservationWorker::makeRunContext()
{
    FilePathTransfer::RunContext run;
    run.cancelRequested = &cancelRequested;
    run.log = [this](const QString &line) { emit logMessage(line); };
    run.progress = m_context.progress;
    run.operationContext = &m_context;
    m_context.log = run.log;
    return run;
}

bool TransferReservationWorker::consumeContinuableSkip(const TransferTask &task, const QString &path)
{
    const TransferSkipReason reason = m_context.lastSkipReason;
    if (reason != TransferSkipReason::None) {
        skipCurrentRequested.store(false);
        switch (reason) {
        case TransferSkipReason::SourceChanged:
            ++m_changedSkippedCount;
            ++m_context.skippedChanged;
            break;
        case TransferSkipReason::SourceMissing:
            ++m_missingSkippedCount;
            ++m_context.skippedMissing;
            break;
        case TransferSkipReason::DestinationExists:
            ++m_existingSkippedCount;
            ++m_context.skippedExisting;
            break;
        default:
            ++m_userSkippedCount;
            break;
        }
        m_context.skippedBytes += m_currentTaskWeight;
        emit logMessage(SourceMetadataGuard::userMessage(reason));
        emit logMessage(PathText::shown(path));
    } else {
        if (!skipCurrentRequested.load())
            return false;
        skipCurrentRequested.store(false);
        ++m_userSkippedCount;
        m_context.skippedBytes += m_currentTaskWeight;
        emit logMessage(QStringLiteral("[Transfer] skipped file=%1").arg(PathText::shown(path)));
        // The record above stays in the log file; the window tells the user.
        emit logMessage(tr("スキップしました: %1").arg(PathText::shown(path)));
    }
    TransferTask copy = task;
    if (copy.sourcePath.isEmpty())
        copy.sourcePath = path;
    const TransferItemResult result =
        reason != TransferSkipReason::None ? SourceMetadataGuard::itemResultFor(reason) : TransferItemResult(4);
    recordFileOutcome(copy, result);
    return true;
}

void TransferReservationWorker::recordFileOutcome(const TransferTask &task, TransferItemResult result,
                                                  const QString &committedPath)
{
    TransferFileOutcome outcome;
    outcome.committedPath = result == TransferItemResult::Done ? committedPath : QString();
    outcome.relativePath = task.sourcePath;
    outcome.destinationPath = task.destinationPath;
    outcome.itemResult = result;
    const int value = int(result);
    outcome.skipReason = (value >= 1 && value <= 3) ? TransferSkipReason(value) : TransferSkipReason::None;
    // A move that took its source away said so; only otherwise is it asked.
    if (result == TransferItemResult::Done && task.operationType.compare(QLatin1String("move"), Qt::CaseInsensitive) == 0)
        outcome.sourceRemoved = (m_context.sourceRemoved && m_context.known(task.sourcePath))
                                || !TransferCommon::entryExists(task.sourcePath);
    outcome.bytesWritten = result == TransferItemResult::Done ? std::max<qint64>(task.size, 0) : 0;
    m_fileOutcomes.append(outcome);
}

QString TransferReservationWorker::completionSummary() const
{
    QString text = tr("転送完了\n成功: %1\n同名スキップ: %2\n変更中スキップ: %3\n失敗: 0")
                       .arg(m_succeededCount)
                       .arg(std::max(m_existingSkippedCount, m_context.skippedExisting))
                       .arg(std::max(m_changedSkippedCount, m_context.skippedChanged));
    const int missing = std::max(m_missingSkippedCount, m_context.skippedMissing);
    if (missing > 0)
        text += tr("\n見つからないスキップ: %1").arg(missing);
    if (m_context.renamedCount > 0)
        text += tr("\n名前変更: %1").arg(m_context.renamedCount);
    if (m_context.replacedCount > 0)
        text += tr("\n上書き: %1").arg(m_context.replacedCount);
    if (m_context.resumedDoneCount > 0)
        text += tr("\n前回の転送で完了済み: %1").arg(m_context.resumedDoneCount);
    // Kept on purpose, each named in the log above with why: not a failure.
    if (!m_context.keptUnproven.isEmpty())
        text += tr("\n確かめられないため移動元を残したファイル: %1").arg(m_context.keptUnproven.size());
    return text;
}

void TransferReservationWorker::emitFinalProgress()
{
    const int count = int(m_tasks.size());
    ProgressInfo info;
    info.statusText = tr("完了");
    info.fileProgressText = QStringLiteral("100%");
    info.filePercent = 100;
    info.overallPercent = 100;
    info.filesDone = count;
    info.filesTotal = count;
    info.totalBytes = m_totalWeight;
    info.doneBytes = m_totalWeight;
    info.overallText = m_allFastMove ? QStringLiteral("%1 / %2  100%").arg(count).arg(count) : QStringLiteral("100%");
    info.etaText = tr("約 0 秒");
    info.skippedChanged = m_changedSkippedCount;
    info.skippedMissing = m_missingSkippedCount;
    info.skippedExisting = m_existingSkippedCount;
    info.skippedFiles = info.skippedChanged + info.skippedMissing + info.skippedExisting;
    info.skippedBytes = m_context.skippedBytes;
    reportProgress(info, true);
}

void TransferReservationWorker::run()
{
    cancelRequested.store(false);
    skipCurrentRequested.store(false);
    bytesDoneLive.store(0);
    currentFileBytesLive.store(0);
    m_userSkippedCount = 0;
    m_changedSkippedCount = 0;
    m_missingSkippedCount = 0;
    m_existingSkippedCount = 0;
    m_succeededCount = 0;
    m_fileOutcomes.clear();

    if (m_tasks.isEmpty()) {
        emit finished(false, false, tr("予約がありません。"));
        return;
    }
    {
        // The session weighs every task first (a folder is walked): its
        // calls into the tasks' shares that return tell the guard so.
        QSet<QString> folders;
        ShareThreadWatches watching;
        for (const TransferTask &task : std::as_const(m_tasks)) {
            // One look a folder: a run may hold many thousands of files.
            const QString folder = PathText::parentPath(task.sourcePath);
            if (!folders.contains(folder)) {
                folders.insert(folder);
                watching.watchShareOf(task.sourcePath);
            }
        }
        initializeSession(m_tasks);
    }
    const int count = int(m_tasks.size());
    emit logMessage(tr("転送セッション開始: %1 (%2 件)")
                        .arg(isMoveTask(m_tasks.first()) ? tr("移動") : tr("コピー"))
                        .arg(count));
    emit logMessage(tr("合計サイズ: %1").arg(TransferCommon::formatByteSize(m_totalWeight)));

    for (int j = 0; j < count; ++j) {
        const TransferTask &task = m_tasks.at(j);
        if (cancelRequested.load()) {
            emit finished(false, true, tr("緊急停止しました。"));
            return;
        }
        skipCurrentRequested.store(false);
        // The task looks at its files and folders itself, on this thread,
        // also outside its copy (the look at its source, the destination's
        // folders): while it runs, each of its calls into the shares that
        // hold them that returns tells the guard the share answers. Unheard,
        // a slow share that answers every call would count as silent to the
        // watch and the panels meanwhile; a task on other volumes says
        // nothing of it.
        ShareThreadWatches watching;
        watching.watchShareOf(task.sourcePath);
        watching.watchShareOf(task.destinationPath);
        m_currentTaskWeight = m_taskWeights.value(j, 0);
        m_context.currentDestination = task.destinationPath;
        m_context.elapsedMs = m_runTimer.elapsed();
        // The source is looked at once here, and the engine carries what
        // this look saw through the task: on a share that answers one call
        // at a time every further look at it costs the whole delay.
        const TransferCommon::EntryKind sourceKind = m_context.learnSource(task.sourcePath);
        // A real folder, not a link to one.
        const bool sourceIsFolder = sourceKind == TransferCommon::EntryKind::Directory;
        prepareTaskSourceValidation(task, sourceIsFolder
                                              || (sourceKind == TransferCommon::EntryKind::Link
                                                  && NativeFileStatus::isDirectory(task.sourcePath)));
        emit fileStarted(j, 0, task.sourcePath);

        const bool move = isMoveTask(task);
        m_context.resumeSinceMs = 0;
        m_context.resumeIsMove = move;
        for (const QPair<QString, qint64> &resumed : std::as_const(m_resumedSources)) {
            if (PathKey::isSameOrInside(task.sourcePath, resumed.first)) {
                m_context.resumeSinceMs = resumed.second;
                break;
            }
        }
        emit logMessage(tr("開始 (%1/%2): %3").arg(j + 1).arg(count).arg(PathText::shown(task.sourcePath)));
        emit logMessage((move ? tr("  → 移動先: %1") : tr("  → コピー先: %1")).arg(PathText::shown(task.destinationPath)));

        const FileOperationService::CopyOptions options =
            FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy(task.conflictPolicy));
        m_context.options = options;
        const FilePathTransfer::RunContext runContext = makeRunContext();
        // Where a done entry lies afterwards: a file under the name its
        // conflict decision settled on; a folder only when it did not merge
        // into one that was already there.
        const bool destinationExisted = TransferCommon::entryExists(task.destinationPath);
        QString error;
        const bool ok = FilePathTransfer::transferSourceToPath(task.sourcePath, task.destinationPath,
                                                               move ? TransferOperation::Move : TransferOperation::Copy,
                                                               options, runContext, &error);
        if (ok) {
            if (skipCurrentRequested.load()) {
                consumeContinuableSkip(task, task.sourcePath);
            } else {
                ++m_succeededCount;
                QString committed;
                if (!sourceIsFolder)
                    committed = m_context.currentDestination;
                else if (!destinationExisted)
                    committed = task.destinationPath;
                // A folder made whole by this task is this run's, with all it holds.
                m_ledger->record(committed);
                recordFileOutcome(task, TransferItemResult::Done, committed);
            }
        } else {
            if (cancelRequested.load()) {
                emit finished(false, true, tr("緊急停止しました。"));
                return;
            }
            if (!consumeContinuableSkip(task, task.sourcePath)) {
                // A failure always ends the run as a failure, also when the
                // engine gave no text.
                if (error.trimmed().isEmpty())
                    error = tr("転送に失敗しました: %1").arg(PathText::shown(task.sourcePath));
                emit finished(false, false, error);
                return;
            }
        }
        m_context.doneFiles = j + 1;
        if (m_allFastMove)
            m_context.completedBytes = j + 1;
        else
            m_context.completedBytes += m_currentTaskWeight;
        emit fileCompleted(j, 0, task.sourcePath);
    }

    emitFinalProgress();
    const QString summary = completionSummary();
    emit logMessage(summary);
    emit finished(true, false, summary);
}
