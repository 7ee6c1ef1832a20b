#pragma once

#include "orchestration/SettledWatchCopies.h"
#include "platform/ShareCallGuard.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchEvent.h"
#include "watch/WatchFileOutcomeLooks.h"
#include "watch/WatchProfile.h"
#include "watch/WatchScanFile.h"
#include "watch/WatchScanKind.h"
#include "watch/WatchScanStatusSnapshot.h"
#include "watch/WatchTurnOrder.h"
#include "watch/WatchVanishedEntries.h"

#include <QAtomicInt>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

class NativeStat;
class QFileSystemWatcher;
class QThread;
class QTimer;
class QWidget;
class ReservationQueueRunner;
class SortRuleRepository;
class WatchIpcServer;
class OwnerThreadRelay;
struct TransferFileOutcome;
class WatchScanWorker;
class WatchShareChangeWatch;
class WatchStateLoader;
class WatchStateSaver;

// The engine of the folder watch. It tracks every recording that appears in a
// watched folder or is announced by a recorder until it stops changing, then
// previews it or files it by the saved rules through the same queue runner
// as the user's reservations, one profile at a time, and records what
// happened. It never takes a growing file (stability samples), never takes a
// file twice (candidate states and the baseline) and keeps what it was doing
// in the watch state file, so a restart resumes where it stopped: anything
// caught mid-way waits for stability again.
//
// Everything here runs on the GUI thread; directory walks and preview
// planning run on the scan thread and answer through queued signals, and the
// state file is read and written on threads of its own. A share that
// answers, however slowly, is a share that answers: its scans, stability
// samples (taken on the share's own thread) and filing jobs go on. A folder
// on a share that stops answering holds up only its own profile: the GUI
// thread asks shares only through ShareCallGuard, and a scan that reads
// nothing for ScanStallMs (or whose share the guard counts as hung) is left
// to end on its thread while a new scan thread serves the other profiles;
// the profile waits for its folder (shown as such, logged once each way) and
// is scanned again, and its recordings filed, once the share answers. A
// watch folder on a share is followed by a change watch set on the share's
// own thread (what this machine writes through its mount) and by its
// rescans (what other machines write). While the state is
// read at start, nothing touches the candidates: scans asked for wait in the
// queue and recorder events are kept in order. No save replaces the file
// with a store that was never read (a service never started, or one still
// reading, writes nothing).
class WatchService : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // epoch milliseconds

    // How long an entry of a recording whose file went before it was filed
    // stays (shown as ignored meanwhile): it goes at the first scan of its
    // watch folder this long after its file was first found missing, and at
    // the latest when the state is read at the next start.
    static constexpr qint64 VanishedRetentionMs = 10 * 60 * 1000;
    // A settled entry (a file there before the watch began, one filed) goes
    // only when its file is gone for good: missing this long, across
    // restarts, and missing from the file system it was last seen on, never
    // because its drive, share or folder is out of reach.
    static constexpr qint64 SettledRetentionMs = WatchVanishedEntries::SettledRetentionMs;
    // A scan that reads nothing for this long waits on a folder that does
    // not answer: as long as a share's call runs before the share counts as
    // hung, so that a share answering every call slowly is still scanned.
    static constexpr int ScanStallMs = ShareCallGuard::HungAfterMs;

    explicit WatchService(QObject *parent = nullptr);
    ~WatchService() override;

    void attach(SortRuleRepository *repository, ReservationQueueRunner *runner, QWidget *window);
    // Returns at once; the state is read on its own thread and the watch
    // begins (recorder events, startup scans, ticks) when it has arrived.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // True once the state read at start is in use.
    bool isStateLoaded() const { return m_stateReady; }
    // Blocks until the state being read is in use (taken over here when it
    // has not arrived through the event loop yet); false when timeoutMs
    // (negative: no limit) passed first.
    bool waitForStateLoaded(int timeoutMs = -1);

    QList<WatchCandidate> snapshotCandidates() const;
    // The names the user gave the rule sets, for showing; an id whose set
    // is gone (or without a repository) stays as it is.
    QStringList ruleSetNames(const QStringList &ids) const;

    // Scans (status window, marquee).
    void requestManualScan(const QString &profileId, WatchScanKind kind);
    void cancelCurrentScan();
    QList<WatchScanStatusSnapshot> scanStatusSnapshots() const;
    QString scanStatusSummaryText() const;
    bool scanRunning() const { return m_scanInFlight; }
    // The profile's watch folder (or its destination) lies on a share that
    // does not answer now, or a scan of it waits for its folder.
    bool folderNotAnswering(const WatchProfile &profile) const;
    // The profile's watch folder or destination (the first so) whose share
    // is not mounted there now, though it was while the watch ran
    // (ShareMountMemory); empty when none.
    QString shareGoneFolder(const WatchProfile &profile) const;
    QString scanProfileId() const { return m_currentScanProfileId; }
    // True while automatic execution is held after an include-existing scan.
    bool existingScanAwaitingConfirm() const { return !m_heldProfileIds.isEmpty(); }
    QSet<QString> heldProfileIds() const { return m_heldProfileIds; }
    qint64 lastScanMsForProfile(const QString &profileId) const { return m_lastScanMs.value(profileId, 0); }
    bool firstRunPending() const { return m_firstRunPending; }

    // Execution (status window, main window).
    void confirmDeferredManualExecute();
    void previewReadyCandidates();
    void reloadProfiles();
    bool isExecuting() const { return !m_executingPaths.isEmpty(); }
    // What the recording at `path` (canonical) waits for now, in words for
    // the log and a failure text: its state and each thing that holds it.
    QString waitReason(const QString &path) const;

    // Tests: time source and direct steps of the timers.
    void setClockForTesting(const Clock &clock) { m_clock = clock; }
    // A tick, after the events waiting in the inbox are taken as its watch
    // takes them when it hears of them.
    void tickForTesting()
    {
        drainInbox();
        onTick();
    }
    void evaluateStabilityForTesting() { evaluateStability(); }
    // Hands the state to the saving thread and returns at once.
    void persistStateNow();
    // Blocks until every state save asked for is on the disk; false when
    // timeoutMs (negative: no limit) passed first.
    bool waitForStateSaved(int timeoutMs = -1);

    // What a notification said last (title, text), for the toast and tests.
    QString lastNotificationText() const { return m_lastNotificationText; }

signals:
    // The state read at start is in use (also when the file was unusable).
    void stateLoaded();
    void candidatesChanged();
    void historyChanged();
    void scanStatusChanged();
    // Every notice the service raises; the toast or the marquee shows it.
    void notificationRaised(const QString &title, const QString &text);
    // The window that should open (the status window) after an include-
    // existing scan; the main window connects it to showing that window.
    void statusWindowRequested();

private:
    qint64 nowMs() const;
    void onStateLoaded();
    // Recordings a copy job killed after its copy was in place had filed
    // whole (SettledWatchCopies): remembered as filed in the state at once,
    // and forgotten there once the state that names them is saved.
    void takeSettledCopies();
    void forgetSettledCopiesOnceSaved();
    void rebuildWatchers();
    // A share mounted at a watch folder (or above it) after its watch was
    // set, or one that went: the folder's change watch is set again on what
    // is mounted there now, and the folder is scanned.
    void followMountChanges();
    void drainInbox();
    // The inbox folder is watched: its events are taken when a helper puts
    // one there, not looked for at every tick. False while it cannot be
    // watched (the tick looks then).
    bool watchInbox();
    void ingestEvent(const WatchEvent &event);
    WatchProfile matchingProfile(const QString &path) const;
    void evaluateStability();
    // Takes a stability sample of the candidate at `path`.
    void applySample(const QString &path, const NativeStat &st, qint64 now);
    // The samples of a share's recordings, taken together on its own thread.
    void onShareSamples(const QList<QString> &paths, const QList<NativeStat> &stats);
    // A scan's own look at the files it listed serves as the stability
    // sample of the recordings waiting to settle that are due one, and as
    // the first sample of those it finds.
    void sampleFromScan(const QList<WatchScanFile> &files, const QSet<QString> &knownBefore);
    // A sample under way on a share may make one of the profile's
    // recordings ready: its run waits for it, so one run takes them all.
    bool sampleMayReady(const QString &profileId) const;
    // The share a running job asks (its watch folder's or destination's);
    // empty when none runs or it works on local folders only.
    QStringList sharesOfRunningJob() const;
    // A rescan of the profile's folder on a share waits while a job asks
    // that share.
    bool scanWaitsForJob(const WatchProfile &profile) const;
    // The rescans that waited for the job, once it ended.
    void scanAfterJob();
    // Ends a rescan reading on the share a job starts on.
    void yieldScanToJob();
    void onTick();
    void notify(const QString &title, const QString &text);

    void requestScan(const WatchProfile &profile, WatchScanKind kind);
    void kickScanWorker();
    void startScanThread();
    void onScanWatchdog();
    // A scan of the profile was left on its thread and has not answered.
    bool hasLeftScan(const QString &profileId) const;
    // The profile's queued scan waits: for its left scan, or for the job
    // on its share.
    bool scanHeld(const QString &profileId) const;
    // A scan of the profile reads now, was left reading or is queued.
    bool scanUnderWay(const QString &profileId) const;
    // ... and has read nothing for so long that it waits for its folder.
    bool leftScanWaitsForFolder(const QString &profileId) const;
    // A scan of the profile on a share, reading now or left, whose own
    // calls have made no progress for the guard's limit, though the share
    // may answer others: the profile's later scans wait behind it.
    // Whether a call to the share holding `folder` (absolute) returned
    // within the share's limit: false for a local folder.
    static bool othersReturned(const QString &folder);
    bool scanHeldByItsCall(const QString &profileId) const;
    static bool scanWaits(qint64 silentMs, const QString &folder);
    void onDirectoryChanged(const QString &path);
    // The change watch of a watch folder on a share heard something.
    void onShareFolderChanged(const QString &folder);
    // Logs each profile's change between watching and waiting for its folder.
    void noteFolderAnswers();
    void onScanDebounce();
    void onScanProgress(quint64 jobId, const QString &profileId, int found);
    void onScanFinished(quint64 jobId, const QString &profileId, WatchScanKind kind,
                        const QList<WatchScanFile> &files, bool cancelled);
    void endStartupWait(const QString &profileId);
    void forgetVanishedEntries(const WatchProfile &profile, const QList<WatchScanFile> &files);
    // What the look-ups on a share's own thread found for the entries below
    // the watch folder root: whether root was there to judge by, and which
    // of the asked paths had nothing at them.
    void onVanishedJudged(const QString &root, bool folderThere, const QStringList &gone);
    // The entries below root found gone (all of them released): those
    // marked missing and not among them are back; those among them leave
    // when their time is up.
    void applyVanishedEntries(const QString &root, const QStringList &gone);

    void maybeExecute();
    void runPreview(const WatchProfile &profile, const QStringList &paths);
    void onPreviewFinished(quint64 jobId, const QString &profileId, bool ok, int count, const QString &message,
                           const QList<QString> &paths);
    void startReservation(const WatchProfile &profile, const QStringList &paths);
    void onReservationFinished(bool ok, bool cancelled, const QString &message);
    // Folds the ended job's results back, with what was looked up about its
    // files, and ends it.
    void finishJob(const QStringList &paths, const QList<TransferFileOutcome> &outcomes,
                   const WatchFileOutcomeLooks &looks, bool cancelled, const QString &message);
    // The looks at a job's files that came back after the job ended
    // without them (its share did not answer): the files still completed
    // take their size and time now.
    void settleLateLooks(const WatchFileOutcomeLooks &looks);
    // Logs what recordings that waited long wait for, once for each change.
    void noteLongWaits();
    // The job's failed recordings wait instead when the profile's
    // destination or watch folder is out of reach now; how many.
    int waitForFoldersOutOfReach(const WatchProfile &profile, const WatchFileOutcomeLooks &looks);
    void recordHistory(const WatchProfile &profile, int success, int skipped, int failed, int sourceChanged,
                       int deletedSource, const QString &message);
    void requeuePreviewCompletedForModes();

    SortRuleRepository *m_ruleRepository = nullptr;
    QPointer<ReservationQueueRunner> m_queueRunner;
    QPointer<QWidget> m_parentWindow;
    WatchCandidateStore m_candidateStore;
    std::unique_ptr<WatchStateSaver> m_stateSaver;
    std::unique_ptr<WatchStateLoader> m_stateLoader; // after the saver: ends first, it waits for the saver
    bool m_stateReady = false;     // a state read at start is in use: saves may replace the file
    bool m_stateBeingRead = false; // from start until the read state is in use: scans and events wait
    QList<WatchEvent> m_eventsBeforeState; // recorder events that came while the state was read
    WatchIpcServer *m_ipcServer = nullptr;
    QFileSystemWatcher *m_folderWatcher = nullptr;
    WatchShareChangeWatch *m_shareWatch = nullptr; // watch folders on shares
    std::shared_ptr<OwnerThreadRelay> m_relay;        // answers from the shares' threads
    QSet<QString> m_samplesOnShare;                // paths whose sample is under way there
    bool m_finishingJob = false;                   // the ended job's files are looked up on their share
    quint64 m_finishLooksJob = 0;                  // which job's looks are awaited
    QSet<QString> m_vanishedJudgedOnShare;         // watch folders whose entries are looked up there now
    QSet<QString> m_listedWhileJudged;             // paths scans listed meanwhile: there, whatever the look found
    QSet<QString> m_scanAfterJob;                  // profiles whose rescan waits for the job on their share
    QHash<QString, QString> m_watchFolderShares;   // by profile: its watch folder's share when watched
    QHash<QString, QString> m_waitingProfileIds;   // logged as waiting: the folder named
    QHash<QString, qint64> m_readySinceMs;         // ready recordings: since when (this run)
    QHash<QString, QString> m_longWaitLogged;      // recordings named for a long wait: the reason logged
    qint64 m_longWaitsLookedAtMs = 0;
    QSet<QString> m_heldBehindCallIds;             // of those, waiting behind a call of their share's that hangs
    QSet<QString> m_shareGoneProfileIds;           // of those, waiting for a share not mounted now
    QTimer *m_tickTimer = nullptr;
    QFileSystemWatcher *m_inboxWatcher = nullptr;
    QString m_inboxDirectory; // made once, when the inbox is first watched
    QTimer *m_scanDebounceTimer = nullptr;
    QTimer *m_persistTimer = nullptr;
    QList<SettledWatchCopies::Entry> m_settledCopiesToForget;
    QThread *m_scanThread = nullptr; // no parent: never destroyed while running
    WatchScanWorker *m_scanWorker = nullptr;
    // When the scan thread last read anything (steady milliseconds).
    std::shared_ptr<std::atomic<qint64>> m_scanHeartbeat;
    QTimer *m_scanWatchdog = nullptr;
    // Scans left on their thread (a slow folder held others up, or one
    // that does not answer), by job: their profile, whether they were the
    // first run's, when they last read anything and their folder. Their
    // answer, when it comes, is used as any other.
    struct LeftScan
    {
        QString profileId;
        bool firstRun = false;
        std::shared_ptr<std::atomic<qint64>> heartbeat;
        QString folder;
        std::shared_ptr<QAtomicInt> cancel;
        WatchScanKind kind = WatchScanKind::Normal;
        // A first run's scan left waiting no longer holds the baseline up:
        // files changed after it was left are new (epoch ms).
        qint64 baselineUntilMs = std::numeric_limits<qint64>::max();
    };
    bool leftScanWaits(const LeftScan &left) const;
    QHash<quint64, LeftScan> m_leftScans;
    bool m_currentScanFirstRun = false;

    QHash<QString, qint64> m_lastScanMs;
    QHash<QString, quint64> m_latestScanJob;
    QHash<QString, WatchProfile> m_pendingScans;
    QHash<QString, WatchScanKind> m_pendingScanKinds;
    QStringList m_pendingOrder; // queued profile ids, oldest first
    QSet<QString> m_dirtyProfileIds;
    quint64 m_scanJobCounter = 0;
    quint64 m_previewJobCounter = 0;
    quint64 m_currentScanJobId = 0;
    QString m_currentScanProfileId;
    QString m_currentScanFolder; // the watch folder of the scan in flight
    WatchScanKind m_currentScanKind = WatchScanKind::Normal;
    int m_currentScanFound = 0;
    bool m_scanInFlight = false;
    bool m_firstRunPending = true;
    QSet<QString> m_heldProfileIds;
    QSet<QString> m_startupScanPending;
    QStringList m_executingPaths;
    QString m_executingProfileId;
    WatchTurnOrder m_turns; // whose ready recordings go next
    bool m_previewRunning = false;
    bool m_running = false;
    bool m_startingReservation = false;
    bool m_reservationEndedInStart = false;
    Clock m_clock;
    QString m_lastNotificationText;
};
