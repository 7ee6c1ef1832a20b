#pragma once

#include "transfer/ProgressInfo.h"
#include "transfer/engine/FileOperationService.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/SourceMetadataSnapshot.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictDecision.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "transfer/engine/TransferSkipReason.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TransferRunLedger;

// The per-run record that the transfer worker hands to the copy and move
// operations: flags, callbacks, options, the planned metadata of the current
// source, counters, and the builders of progress records.
class TransferOperationContext
{
    Q_DECLARE_TR_FUNCTIONS(TransferOperationContext)
public:
    // Byte reports closer together than this are dropped, except a file's last.
    static constexpr qint64 kNotifyIntervalMs = 150;

    const std::atomic<bool> *cancelRequested = nullptr; // emergency stop, set by the GUI thread
    const std::atomic<bool> *skipRequested = nullptr;   // skip the current file
    // Live byte counters that another thread samples while the run goes on.
    std::atomic<qint64> *overallBytesOut = nullptr;
    std::atomic<qint64> *fileBytesOut = nullptr;
    std::function<void(const QString &)> log;
    std::function<void(const ProgressInfo &)> progress;
    QString currentDestination;
    int health = 0;
    int idleSeconds = 0;
    qint64 overallTotalBytes = 0;
    qint64 completedBytes = 0;
    int doneFiles = 0;
    int totalFiles = 0;
    bool countMode = false;
    qint64 elapsedMs = 0;
    // The run's clock, read at every byte report, so that a long file shows
    // its speed and elapsed time while it is copied; null: elapsedMs as
    // stamped at the start of the task.
    const QElapsedTimer *runClock = nullptr;
    QString pendingNotice;
    mutable qint64 lastNotifyMs = 0;
    FileOperationService::CopyOptions options;
    QString executionId;
    bool validateSource = false;
    qint64 plannedSize = 0;
    qint64 plannedMtimeMs = 0;
    bool plannedMtimeKnown = false;
    TransferSkipReason lastSkipReason = TransferSkipReason::None;
    // What one lstat of the current task's source told, taken right before
    // the task: the move and the copy take its kind, size, time and identity
    // from here instead of asking its file system again (on a share that
    // serves one call at a time every further look costs the whole delay).
    // The open source is checked against it by fstat, so nothing is copied
    // or deleted on the strength of it alone. An empty path: nothing known.
    struct KnownSource
    {
        QString path;
        TransferCommon::EntryKind kind = TransferCommon::EntryKind::None;
        SourceMetadataSnapshot metadata; // of a file that is not a link
        quint64 device = 0;
        quint64 inode = 0;
    };
    KnownSource knownSource;
    // Set by a move once its source is gone (renamed away, or deleted after
    // its copy was on the disk), so nobody asks whether it is still there.
    bool sourceRemoved = false;
    int skippedChanged = 0;
    int skippedMissing = 0;
    int skippedExisting = 0;
    int renamedCount = 0;
    int replacedCount = 0;
    qint64 skippedBytes = 0;
    // What this run (and the earlier items of its queue run) wrote; a
    // later file never replaces it. Null: nothing is guarded.
    TransferRunLedger *ownCommits = nullptr;
    // The current task resumes the same job of a run that was interrupted
    // (it began at this epoch time; 0: not resumed work). A destination file
    // of the same size as its source that run wrote counts as done: its
    // modification time equals the source's (a move keeps it), or, for a
    // copy, lies after that run began.
    qint64 resumeSinceMs = 0;
    bool resumeIsMove = false;
    int resumedDoneCount = 0;
    // What the interrupted run recorded of the files it was putting in
    // place (resumed work): a file found there is its copy only when it is
    // the very file recorded, and a move's source goes only when it is still
    // exactly what was read. Without a record the old guess by size and time
    // still counts a file done (nothing is copied twice), but its source is
    // not deleted on that guess.
    // released: sources whose move the interrupted run finished; a file
    // found at one now is not guessed to be that run's own.
    void setResumedPlacements(const QList<PlacedFileRecord> &records, const QStringList &released = {});
    // How a destination file without a record matches its source at a
    // resume: not at all, by size and modification time (as the
    // destination keeps a time), or by size and a write after the
    // interrupted run began only.
    enum class ResumedMatch {
        None,
        SameTime,
        WrittenSince,
    };
    // Sources a resumed move kept on purpose: the interrupted run's copy is
    // in place and counted done, but nothing proves the source still holds
    // what that run read (no record, and no change time that tells). The
    // run goes on; the user is told each by name.
    QStringList keptUnproven;
    const PlacedFileRecord *resumedPlacement(const QString &source) const;
    // Saves records of files put in place in the run's journal, at once
    // with its sync. Null: nothing recorded.
    std::function<void(const QList<PlacedFileRecord> &)> notePlacements;
    // Tells the journal the sources a move released (deleted once their copy
    // was in place): their records are spent. Null: nothing told.
    std::function<void(const QStringList &)> noteReleased;
    // A single file is recorded right before it is renamed to its final
    // name, so that after a kill the next start knows the file under that
    // name is this run's own: a file of at least kPlacementRecordBytes
    // always (one save of the journal costs little beside its bytes), any
    // single file when the run files a watch folder's recordings (filed one
    // at a time, where a kill must never leave a second copy "(2)"). A move
    // records after its copy's fsync.
    bool recordEverySingleFile = false;
    static constexpr qint64 kPlacementRecordBytes = 64 * 1024 * 1024;
    bool recordsSingleFile(qint64 size) const
    {
        return notePlacements && (recordEverySingleFile || size >= kPlacementRecordBytes);
    }
    // The files a folder's move put in place are recorded in batches, once
    // they are under their final names: a save at most every
    // kPlacementBatchMs, and the rest before any of the folder's sources is
    // deleted. A kill leaves at most the last batch's files unrecorded; a
    // resumed move keeps their sources (counted done, not copied again).
    void queuePlacement(const PlacedFileRecord &record);
    void saveQueuedPlacements();
    static constexpr qint64 kPlacementBatchMs = 1000;
    // Entries of a folder that were left out because they are not files,
    // folders or links (pipes, sockets, device nodes): never opened.
    int skippedSpecial = 0;

    // The steps that make a move's copy durable before its source goes, in
    // the order a move takes them. A copy never runs them.
    enum class DurabilityStep {
        SyncFile,       // fsync of the new file (path: the destination file)
        CommitFile,     // rename of a single file's checked copy to its name (path: the destination file)
        SyncFolder,     // fsync of the folder holding it (path: that folder)
        SyncFileSystem, // syncfs after a folder tree (path: the destination folder)
        RemoveSource,   // the last look at one copied source entry and its deletion (path: the source)
    };
    // Fault-injection seam for tests: called just before each step; a false
    // result makes the step fail as if its system call had.
    std::function<bool(DurabilityStep, const QString &)> durabilityHook;
    // Test seam: called with a single file's final path right after its
    // copy was renamed there, by a move or a copy alike (a test kills the
    // run here).
    std::function<void(const QString &)> afterPlacedHook;
    // Test seam: called with a source file's path once its bytes are copied
    // and before it is checked for changes made meanwhile. For a file read
    // ahead inside a folder it runs on the helper thread.
    std::function<void(const QString &)> afterReadHook;
    // Test seam: called on the copying thread after each chunk of a file
    // copied chunk by chunk was written, with the bytes written so far, so a
    // test can take a destination away in the middle of a copy.
    std::function<void(const QString &, qint64)> afterChunkHook;

    // Looks at the task's source once (lstat) and keeps what it saw as the
    // known source; its kind (None: nothing there).
    TransferCommon::EntryKind learnSource(const QString &path);
    // The known source when it is the one at path, else null.
    const KnownSource *known(const QString &path) const
    {
        return !knownSource.path.isEmpty() && knownSource.path == path ? &knownSource : nullptr;
    }
    // The kind of the entry at path: the known one, or one lstat.
    TransferCommon::EntryKind entryKindOf(const QString &path) const
    {
        const KnownSource *k = known(path);
        return k ? k->kind : TransferCommon::entryKind(path);
    }

    bool durabilityStep(DurabilityStep step, const QString &path) const
    {
        return !durabilityHook || durabilityHook(step, path);
    }

    bool isCancelRequested() const { return cancelRequested && cancelRequested->load(std::memory_order_relaxed); }
    bool isSkipRequested() const { return skipRequested && skipRequested->load(std::memory_order_relaxed); }
    void emitLog(const QString &line) const
    {
        if (log)
            log(line);
    }

    // autoRename wins over overwrite; with neither, existing files are skipped.
    TransferConflictPolicy conflictPolicy() const;
    // False, with the error set and logged, when `path` lies in a folder
    // that was on a share no longer mounted there (ShareMountMemory): its
    // mount point is a bare folder of the local disk now, or holds another
    // file system, and nothing is written into it. Every file's decision
    // asks it, right before the file is written.
    bool destinationWithinReach(const QString &path, QString *error) const;
    // The conflict decision for one file under this run's policy, except
    // that a file this run already wrote is never replaced: that one is
    // skipped (destination exists) with its own log line. With resumed work
    // and the source given, an existing file the interrupted run wrote
    // comes back alreadyDone.
    TransferConflictDecision decideDestination(const QString &path,
                                               TransferConflictResolver::DestinationClaim *claim,
                                               bool knownAbsent = false, const QString &source = QString()) const;
    // Takes a settled destination decision (neither skip nor failure) as the
    // file in progress: its path, its notice, the rename/replace counters;
    // the ledger notes it as this run's.
    void acceptDecision(const TransferConflictDecision &decision);
    // Takes an alreadyDone decision: the file is this run's, nothing written.
    void acceptResumedFile(const TransferConflictDecision &decision);

    // A file's last report always goes out, except with moreFollow (more
    // files of its folder come): then it is throttled like the others, and a
    // later file, at the latest the folder's last, reports for it. The byte
    // counters are written either way.
    void notifyCopyBytes(qint64 done, qint64 total, const QString &source, const QString &notice,
                         bool moreFollow = false) const;
    void notifyFastMove(const QString &source, int percent, const QString &percentText) const;
    void notifyCopyDeleteMove(const QString &source, int percent, qint64 done, qint64 total) const;

    // "約 N 秒" and friends; "-" when there is no speed.
    static QString etaText(qint64 remainingBytes, double bytesPerSecond);

private:
    // Texts that every byte record of a run repeats, made once per run.
    struct TextCache
    {
        qint64 totalBytes = -1;
        QString totalText;
        QString copying;
        QString notComputable;
        std::shared_ptr<QLocale> locale; // the default locale as the run began
    };
    mutable TextCache m_textCache;
    // Resumed records by the path key of their source.
    QHash<QString, PlacedFileRecord> m_resumedPlacements;
    QSet<QString> m_resumedReleased; // PathKey::key of each
    QList<PlacedFileRecord> m_queuedPlacements;
    QElapsedTimer m_lastPlacementSave;

    void writeByteOutputs(qint64 fileDone) const;
    ProgressInfo baseRecord(const QString &source, int state) const;
    // Speed and remaining time from info.elapsedMs.
    void fillOverallByBytes(ProgressInfo &info, qint64 overallDone) const;
    qint64 elapsedNow() const;
    void fillOverallByCount(ProgressInfo &info) const;
};
