#pragma once

#include "distribution/SortOptions.h"
#include "transfer/TransferPlanningProgress.h"
#include "lan/protocol/TransferFileOutcome.h"
#include "orchestration/PowerActionResult.h"
#include "transfer/ProgressInfo.h"
#include "orchestration/StallWatchdog.h"
#include "orchestration/TransferClock.h"
#include "orchestration/TransferPlanner.h"
#include "reservations/ProgressAutoShowKind.h"
#include "reservations/TransferPostAction.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferTask.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class ProgressWindowHost;
class QMainWindow;
class QThread;
class QTimer;
class SortRuleRepository;
class TransferPlanningWorker;
class TransferProgressWindow;
class TransferStallDialog;
class TransferReservationStore;
class TransferReservationWorker;
class TransferRunLedger;

// The one process-wide service that runs local transfer work: planning runs
// of reservation lists on a planning thread, transfer runs of task lists on a
// transfer thread. It keeps the run state, relays progress and log lines,
// keeps the recovery journal of its own runs, prunes the reservation store of
// the executed items and holds the run's post action. GUI thread only; the
// workers are touched only through atomics and queued signals.
class TransferExecutionManager : public QObject
{
    Q_OBJECT
public:
    static TransferExecutionManager *instance();
    ~TransferExecutionManager() override;

    // Bound of the wait for the worker threads when the application quits.
    static constexpr int kShutdownWaitMs = 10000;
    // Weight of a task whose size is not known.
    static constexpr qint64 kUnmeasuredTaskWeight = 1048576;

    void startTasks(const QList<TransferTask> &tasks, TransferPostAction postAction, TransferReservationStore *store);
    void startReservationPlanning(const QList<TransferReservationItem> &items, SortRuleRepository *repository,
                                  const SortOptions &options, TransferPostAction postAction,
                                  TransferReservationStore *store);
    // The listener of a runnable plan decided not to run it (the user
    // declined the confirmation): forgets the planned items and removes the
    // journal this manager began for them.
    void discardPlannedRun();
    void requestEmergencyStop();
    // The user gives up the current file (stall dialog); the run goes on.
    void requestSkipCurrentFile();

    bool isRunning() const { return m_transferRunning; }
    bool isPlanning() const { return m_planningRunning; }
    TransferPostAction postAction() const;
    void setPostAction(TransferPostAction action);
    void setJobTitle(const QString &title);
    QString jobTitle() const { return m_jobTitle; }
    void setProgressWindowSuppressed(bool suppressed);
    bool progressWindowSuppressed() const { return m_progressWindowSuppressed; }
    QList<TransferFileOutcome> lastFileOutcomes() const { return m_lastFileOutcomes; }
    ProgressInfo lastProgress() const { return m_lastProgress; }
    qint64 totalBytes() const { return m_totalBytes; }
    bool runSucceeded() const { return m_runSucceeded; }
    bool runCancelled() const { return m_runCancelled; }
    bool runHadIncompleteFiles() const { return m_runHadIncompleteFiles; }
    // Bytes finished in the running transfer, sampled from the worker's live
    // counter; the last record's value when no worker runs.
    qint64 liveBytesDone() const;

    // The reservation queue runner tells the manager that its run is under
    // way and owns the recovery journal (journalId, empty when none could be
    // written): planning then only sets the phase, and the journal is left
    // for the runner to clear. A journal with another id is never touched or
    // used as the owner tag of this run's partial files.
    void setQueuedRunActive(bool active, const QString &journalId = QString());
    // Other work that must keep the program alive after its windows closed
    // (a LAN job); answers idle until set.
    void setBusyProbe(std::function<bool()> probe);
    // Planning, a transfer, a plan handed over but not yet started or
    // declined, a queued run or other registered work.
    bool isAnythingWorking() const;
    bool isQueuedRunActive() const { return m_queuedRunActive; }
    // Asked when the journal of a planning run cannot be created: true goes
    // on without one. Without a question the run is cancelled.
    void setJournalFailureQuestion(std::function<bool()> question);
    // Title and text of that question (Yes and No, No the default).
    static QString journalFailureQuestionTitle();
    static QString journalFailureQuestionText();
    // Id of the journal this manager began and has not cleared; empty otherwise.
    QString ownJournalExecutionId() const { return m_ownJournalId; }
    // The owner tag of the running transfer's partial files; empty for a
    // direct transfer and when no transfer runs.
    QString runExecutionId() const { return m_runExecutionId; }

    // Stops both workers and waits for their threads, at most timeoutMs in
    // all; true when no thread is left running. Runs on quit.
    bool shutdownWorkers(int timeoutMs = kShutdownWaitMs);

    // ---- progress window and the application's lifetime ----
    // The user asked to see the progress: creates the window when needed and
    // shows it, whatever the automatic-reveal switches say.
    void revealProgressWindowForUser();
    // A line about other work (a transfer that waits to start) in the log of
    // the progress window; false when there is none yet.
    bool noteInProgressWindow(const QString &line);
    // The main window closed while nothing ran: the program may end.
    void notifyMainWindowClosed();
    void notifyMainWindowVisibilityChanged(bool visible);
    // Brings the main window back for the user; false (and a log line) when
    // it could not be shown.
    bool showMainWindow();
    // The main window: the first top-level widget named "MainWindow".
    static QMainWindow *findMainWindowWidget();
    static bool isPelmoraMainWindowVisible();
    // Shows, raises and activates the window as it was (maximised, full
    // screen or normal); true when it is visible afterwards.
    static bool presentMainWindowWidget(QMainWindow *window);
    static bool requestShowMainWindow();
    TransferProgressWindow *progressWindow() const;
    TransferStallDialog *stallDialog() const;
    // The shell around the windows (the auxiliary-window coordinator); null
    // restores the standalone host.
    void setWindowHost(ProgressWindowHost *host);
    ProgressWindowHost *windowHost() const { return m_windowHost; }

    // ---- stall watchdog and power step ----
    double currentRollingSpeedBps() const { return m_watchdog.rollingSpeedBps(); }
    const StallWatchdog &stallWatchdog() const { return m_watchdog; }
    bool isShutdownPending() const { return m_shutdownPending; }
    bool isShutdownFailed() const { return m_shutdownFailed; }
    bool isPostActionLocked() const { return m_postActionLocked; }
    // The monotonic clock of the watchdog and the progress window's
    // throttle; tests hand in their own. Null restores the system clock.
    void setClock(const TransferClock *clock);
    // Ends the program (QCoreApplication::quit unless a test replaced it).
    static void quitApplication();
    static void setQuitFunctionForTesting(std::function<void()> quit);
    // Test seam: called with each new transfer worker before its thread starts.
    static void setWorkerPreparationForTesting(std::function<void(TransferReservationWorker *)> prepare);
    // Test seam: called on the planning thread after each planning worker
    // finished, before its thread ends.
    static void setPlanningThreadEndHookForTesting(std::function<void()> hook);

    static qint64 totalBytesForTasks(const QList<TransferTask> &tasks);
    static int progressWindowShowDelayMs();
    static bool stallDetectionEnabled();
    static int stallWarningSeconds();
    static bool forceShutdownEnabled();

signals:
    void runningChanged(bool running);
    void planningRunningChanged(bool planning);
    void logMessage(const QString &line);
    void progressUpdated(const ProgressInfo &info);
    void transferFinished(bool success, bool cancelled, const QString &message);
    void reservationPlanningFinished(const TransferPlanner::Result &result,
                                     const QList<TransferReservationItem> &items, TransferPostAction postAction,
                                     TransferReservationStore *store);
    void mainWindowRequested();
    void persistStateRequested();

public slots:
    void onEmergencyStop();
    void onPostActionChanged(TransferPostAction action);
    void onWorkerFinished(bool success, bool cancelled, const QString &message);
    void onShowDelayElapsed();
    void onTransferThreadFinished();
    void onPlanningFinished(const TransferPlanner::Result &result);
    void onPlanningProgressUpdated(const TransferPlanningProgress &progress);
    void onPlanningThreadFinished();
    void onProgressWindowDestroyed();
    void onShowMainWindowRequested();
    void onExitApplicationRequested();
    void onShutdownAbortRequested();
    void onShutdownRetryRequested();
    // One beat of the stall watchdog (its timer's slot, once a second).
    void onStallWatchdogTick();

private slots:
    void onWorkerLogMessage(const QString &line);
    void onWorkerFileCompleted(int reservationIndex, int sourceIndex, const QString &sourcePath);
    void onWorkerProgressUpdated(const ProgressInfo &info);

private:
    explicit TransferExecutionManager(QObject *parent = nullptr);

    void handleWorkerProgress(const ProgressInfo &info);
    void finishPlanningSession();
    void finishAfterThreadStopped();
    void finalizeUiAndLifetime();
    void evaluateApplicationQuit();
    void ensureProgressWindow();
    void revealProgressWindow();
    void resetStallTracking();
    void startStallWatchdog();
    void stopStallWatchdog();
    void updateProgressHealth(TransferHealth health, int idleSeconds);
    void showStallDialog();
    void closeStallDialog(bool resumed);
    void refreshStallDialog(int idleSeconds);
    void onStallWaitChosen();
    void onStallSkipChosen();
    void onStallCancelChosen();
    void runPowerStep();
    PowerActionResult requestConfiguredShutdown();
    void flushSettingsBeforePowerAction();
    void handleShutdownResult(const PowerActionResult &result);
    void exitAfterRun();
    void appendWindowLog(const QString &line);
    bool mainWindowMissingOrHidden() const;
    bool hostMinimized() const;
    void setQuitOnLastWindowClosed(bool quit);
    bool beginOwnJournal(const QList<TransferReservationItem> &items, const QList<TransferPlanner::ItemRules> &rules);
    bool ownJournalIsCurrent() const;
    bool queuedJournalIsCurrent() const;
    void clearOwnJournal();
    QString executionIdForRun() const;

    bool m_planningRunning = false;
    bool m_transferRunning = false;
    bool m_showPending = false;
    bool m_runSucceeded = false;
    bool m_runCancelled = false;
    bool m_runHadIncompleteFiles = false;
    bool m_finishHandled = false;
    bool m_shutdownPending = false;
    bool m_shutdownFailed = false;
    QPointer<QThread> m_transferThread;
    QPointer<TransferReservationWorker> m_transferWorker;
    QPointer<QThread> m_planningThread;
    QPointer<TransferPlanningWorker> m_planningWorker;
    std::atomic<bool> m_planningCancelRequested{false};
    QList<TransferReservationItem> m_planningItems;
    QList<TransferReservationItem> m_executedItems;
    SortRuleRepository *m_planningRepository = nullptr;
    SortOptions m_planningOptions;
    TransferPostAction m_planningPostAction = TransferPostAction::None;
    QPointer<TransferReservationStore> m_planningStore;
    QPointer<TransferReservationStore> m_transferStore;
    QList<TransferTask> m_currentTasks;
    TransferPostAction m_postAction = TransferPostAction::None;
    bool m_postActionLocked = false;
    qint64 m_totalBytes = 0;
    QTimer *m_showDelayTimer = nullptr;
    QTimer *m_stallWatchdogTimer = nullptr;
    QPointer<TransferProgressWindow> m_progressWindow;
    QPointer<TransferStallDialog> m_stallDialog;
    StallWatchdog m_watchdog;
    const TransferClock *m_clock = nullptr;
    ProgressWindowHost *m_windowHost = nullptr;
    ProgressInfo m_lastProgress;
    bool m_progressWindowSuppressed = false;
    bool m_autoShowNoticeLogged = false;
    ProgressAutoShowKind m_autoShowKind = ProgressAutoShowKind::Mixed;
    QString m_jobTitle;
    QList<TransferFileOutcome> m_lastFileOutcomes;

    bool m_queuedRunActive = false;
    QString m_queuedJournalId;
    std::function<bool()> m_busyProbe;
    std::function<bool()> m_journalFailureQuestion;
    QString m_ownJournalId;
    QString m_runExecutionId;
    bool m_shuttingDown = false;
    // What the current transfer (or every transfer of the current queue run)
    // has written: no later file of it replaces one of these.
    std::shared_ptr<TransferRunLedger> m_runLedger;
    quint64 m_planningGeneration = 0;
};
