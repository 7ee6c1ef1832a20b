#pragma once

#include "lan/protocol/TransferFileOutcome.h"
#include "transfer/ProgressInfo.h"
#include "reservations/TransferPostAction.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/FilePathTransfer.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/TransferItemResult.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TransferRunLedger;

// Executes one planned transfer run on its own thread: every task through the
// local copy and move engine, with log lines, progress records, per-run
// counters and per-file outcomes. Ends every run with exactly one finished.
//
// The GUI thread touches a running worker only through the atomics (cancel,
// skip, post action, the two live byte counters); counters and outcomes are
// read after finished has been delivered.
class TransferReservationWorker : public QObject
{
    Q_OBJECT
public:
    explicit TransferReservationWorker(QObject *parent = nullptr);

    void setTransferTasks(const QList<TransferTask> &tasks);
    void setPostAction(TransferPostAction action);
    TransferPostAction postAction() const;
    // The id that marks this run's partial files: the recovery journal of
    // the run, handed over by the manager. Empty for a run without journal.
    void setExecutionId(const QString &executionId);
    QString executionId() const { return m_executionId; }
    // What the run (with the earlier runs of its queue run) has written; a
    // later file never replaces it. Null: the run keeps a ledger of its own.
    void setOwnCommitLedger(std::shared_ptr<TransferRunLedger> ledger);
    // Sources whose tasks resume an interrupted run, each with that run's
    // start (epoch ms): a task on or below one of them resumes its work.
    void setResumedSources(const QList<QPair<QString, qint64>> &sources);
    // What the interrupted run recorded of the single files it was putting
    // in place: a resumed task judges the file it finds by these.
    // released: sources whose move the interrupted run finished.
    void setResumedPlacements(const QList<PlacedFileRecord> &placements, const QStringList &released = {});
    // Every single file is recorded before its rename into place, whatever
    // its size (a run filing a watch folder's recordings); otherwise only
    // large ones are.
    void setRecordEverySingleFile(bool every);
    // Test seam: called on the transfer thread with a single file's final
    // path right after its copy was renamed there.
    void setAfterPlacedHookForTesting(std::function<void(const QString &)> hook);

    // With coalescing on (the execution manager turns it on), a record that
    // the engine reports while the previous one is still on its way to the
    // GUI thread waits in a one-record mailbox and is replaced by newer ones;
    // the receiver calls takeCoalescedProgress after each record it handled
    // and gets the newest waiting one. Nothing is lost that the display
    // needs (records carry running totals, and the final record always
    // arrives before finished),
    // while a run of many small files no longer pays a cross-thread post per
    // file. Off: every report is one signal.
    void setProgressCoalescing(bool on);
    // Test seam: called on the transfer thread with a source file's path once
    // its bytes are read (a test blocks here to stand for a stuck share).
    void setAfterReadHookForTesting(std::function<void(const QString &)> hook);
    bool takeCoalescedProgress(ProgressInfo *out);
    // With coalescing, records are also sent at most once per interval; one
    // kept back goes out with a later report, the final one at once.
    static constexpr qint64 kCoalesceIntervalMs = 50;

    void requestCancel() { cancelRequested.store(true); }
    void requestSkipCurrent() { skipCurrentRequested.store(true); }
    qint64 bytesDone() const { return bytesDoneLive.load(std::memory_order_relaxed); }
    qint64 currentFileBytes() const { return currentFileBytesLive.load(std::memory_order_relaxed); }

    int userSkippedCount() const { return m_userSkippedCount; }
    int changedSkippedCount() const { return m_changedSkippedCount; }
    int missingSkippedCount() const { return m_missingSkippedCount; }
    int existingSkippedCount() const { return m_existingSkippedCount; }
    int succeededCount() const { return m_succeededCount; }
    QList<TransferFileOutcome> fileOutcomes() const { return m_fileOutcomes; }
    qint64 totalWeight() const { return m_totalWeight; }
    bool allFastMove() const { return m_allFastMove; }

    // Same volume, moves allowed as renames and one cloud scope.
    static bool isFastMoveTask(const TransferTask &task);
    // True when the list is not empty and every task is a fast move.
    static bool allTasksFastMove(const QList<TransferTask> &tasks);
    // Size when known, else the measured size of the source (0 when gone).
    static qint64 taskWeight(const TransferTask &task);

    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> skipCurrentRequested{false};
    std::atomic<qint64> bytesDoneLive{0};
    std::atomic<qint64> currentFileBytesLive{0};

public slots:
    void run();

signals:
    void logMessage(const QString &line);
    void progressUpdated(const ProgressInfo &info);
    void fileStarted(int reservationIndex, int sourceIndex, const QString &sourcePath);
    void fileCompleted(int reservationIndex, int sourceIndex, const QString &sourcePath);
    void finished(bool success, bool cancelled, const QString &message);

private:
    void initializeSession(const QList<TransferTask> &tasks);
    void prepareTaskSourceValidation(const TransferTask &task, bool sourceIsDirectory);
    FilePathTransfer::RunContext makeRunContext();
    bool consumeContinuableSkip(const TransferTask &task, const QString &path);
    void recordFileOutcome(const TransferTask &task, TransferItemResult result,
                           const QString &committedPath = QString());
    QString completionSummary() const;
    void emitFinalProgress();
    void reportProgress(const ProgressInfo &info, bool force = false);

    QList<TransferTask> m_tasks;
    std::atomic<int> m_postAction{int(TransferPostAction::None)};
    QString m_executionId;
    std::shared_ptr<TransferRunLedger> m_ledger;
    QList<QPair<QString, qint64>> m_resumedSources;
    QList<PlacedFileRecord> m_resumedPlacements;
    QStringList m_resumedReleased;
    bool m_recordEverySingleFile = false;
    int m_userSkippedCount = 0;
    int m_changedSkippedCount = 0;
    int m_missingSkippedCount = 0;
    int m_existingSkippedCount = 0;
    int m_succeededCount = 0;
    QList<TransferFileOutcome> m_fileOutcomes;
    TransferOperationContext m_context;
    qint64 m_totalWeight = 0;
    QList<qint64> m_taskWeights;   // taskWeight of each task, measured at the start
    qint64 m_currentTaskWeight = 0; // the running task's
    bool m_allFastMove = false;
    QElapsedTimer m_runTimer;
    QMutex m_progressMutex;
    bool m_coalesceProgress = false;
    bool m_progressInFlight = false;
    bool m_hasPendingProgress = false;
    ProgressInfo m_pendingProgress;
    QElapsedTimer m_lastPostTimer;
    std::function<void(const QString &)> m_afterReadHookForTesting;
    std::function<void(const QString &)> m_afterPlacedHookForTesting;
};
