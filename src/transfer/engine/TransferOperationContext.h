#pragma once

#include "transfer/ProgressInfo.h"
#include "transfer/engine/FileOperationService.h"
#include "transfer/engine/TransferConflictDecision.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferSkipReason.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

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
    QString pendingNotice;
    mutable qint64 lastNotifyMs = 0;
    FileOperationService::CopyOptions options;
    QString executionId;
    bool validateSource = false;
    qint64 plannedSize = 0;
    qint64 plannedMtimeMs = 0;
    bool plannedMtimeKnown = false;
    TransferSkipReason lastSkipReason = TransferSkipReason::None;
    int skippedChanged = 0;
    int skippedMissing = 0;
    int skippedExisting = 0;
    int renamedCount = 0;
    int replacedCount = 0;
    qint64 skippedBytes = 0;
    // Entries of a folder that were left out because they are not files,
    // folders or links (pipes, sockets, device nodes): never opened.
    int skippedSpecial = 0;

    // The steps that make a move's copy durable before its source goes, in
    // the order a move takes them. A copy never runs them.
    enum class DurabilityStep {
        SyncFile,       // fsync of the new file (path: the destination file)
        SyncFolder,     // fsync of the folder holding it (path: that folder)
        SyncFileSystem, // syncfs after a folder tree (path: the destination folder)
        RemoveSource,   // deletion of one copied source entry (path: the source)
    };
    // Fault-injection seam for tests: called just before each step; a false
    // result makes the step fail as if its system call had.
    std::function<bool(DurabilityStep, const QString &)> durabilityHook;
    // Test seam: called with a source file's path once its bytes are copied
    // and before it is checked for changes made meanwhile. For a file read
    // ahead inside a folder it runs on the helper thread.
    std::function<void(const QString &)> afterReadHook;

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
    // Takes a settled destination decision (neither skip nor failure) as the
    // file in progress: its path, its notice, the rename/replace counters.
    void acceptDecision(const TransferConflictDecision &decision);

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

    void writeByteOutputs(qint64 fileDone) const;
    ProgressInfo baseRecord(const QString &source, int state) const;
    void fillOverallByBytes(ProgressInfo &info, qint64 overallDone) const;
    void fillOverallByCount(ProgressInfo &info) const;
};
