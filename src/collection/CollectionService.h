#pragma once

#include "collection/CollectionLocalFile.h"
#include "collection/CollectionProfile.h"
#include "collection/CollectionScanResult.h"
#include "lan/protocol/LanEnumerateFilesResult.h"
#include "lan/protocol/LanShareListResult.h"
#include "lan/protocol/RemoteFileEntry.h"
#include "lan/protocol/TransferFileOutcome.h"
#include "transfer/TransferProgressState.h"
#include "sortrules/SortRuleSet.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class SortRuleRepository;

// The process-wide collection engine: pulls the files that only a paired
// peer's share holds into a local folder, by the profiles of the profile
// store. One run at a time, on the GUI thread; the local walk runs on the
// global pool.
//
// A run: hold the peer's browse session, read its share list (is the share
// writable?), enumerate the source folder within a time limit, walk the local
// root, plan, file by rules when asked, then preview (history only) or
// download the planned files in one request matched by its id. In move mode
// each file whose copy here is verified (outcome done, the size the peer
// listed) is first written down as a pending delete, then deleted at the peer
// by the file operation that checks size and time, and its record cleared on
// success; whatever a crash, a cut link or a read-only share leaves stays
// pending, is never collected again and is deleted by a retry. Emptied source
// folders go by the empty-only delete. Every run leaves one history entry.
class CollectionService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY statusChanged)
public:
    enum class Stage {
        Idle,
        Connecting,
        Enumerating,
        Walking,
        Downloading,
        Deleting,
        Cleaning,
    };
    Q_ENUM(Stage)

    static CollectionService *instance();

    // Loads the profile store once per process; later calls do nothing but
    // report how that load went.
    bool initialize();
    // Schedules one scan for every enabled, configured profile with the
    // start-up check that was not checked yet in this program run; each runs
    // after the previous one, executing without asking when the profile says so.
    void runStartupChecks();
    // Plans the profile now; with execute the plan is carried out at once.
    // False (with a log line and `finished`) for an unknown or unconfigured
    // profile, a failed profile load or a run under way.
    bool startScan(const QString &profileId, bool execute = false);
    // Cancels the running job in whatever stage it is.
    void cancel();
    // Carries out the last plan; only a valid plan whose profile still
    // exists, and only while nothing runs.
    bool executeLastPlan();
    // Retries the profile's pending remote deletes whose local copy still
    // exists with the recorded size.
    bool retryPendingDeletes(const QString &profileId);

    bool isRunning() const { return m_running; }
    void setRunningForTesting(bool running) { m_running = running; }
    Stage stage() const { return m_stage; }
    QString runningProfileId() const { return m_running ? m_profile.id : QString(); }
    // The running job's profile asks to stay in the background (false when
    // nothing runs).
    bool runsInBackground() const { return m_running && m_profile.runInBackground; }
    // True while a job runs in the background, or while a start-up job has
    // no transfer in flight.
    bool suppressesProgressAutoShow() const;
    // Tests of the LAN interface: background suppression without a run, and
    // how often cancel was asked for.
    void setSuppressesProgressAutoShowForTesting(bool suppress) { m_suppressForTesting = suppress; }
    int cancelCountForTesting() const { return m_cancelCount; }
    CollectionScanResult lastPlan() const { return m_lastPlan; }
    // A valid plan that was only shown so far: carrying one out twice would
    // collect its files twice.
    bool canExecuteLastPlan() const { return !m_running && m_lastPlan.valid && !m_lastPlanExecuted; }
    QString lastPlanProfileId() const { return m_lastPlan.profileId; }

    // The remote enumeration's time limit (default two minutes).
    void setEnumerateTimeLimitMs(int ms) { m_enumerateLimitMs = ms; }
    // Sort rules come from this repository (default: one of the service's
    // own, loaded from the data folder at each run).
    void setRuleRepository(SortRuleRepository *repository) { m_externalRules = repository; }
    // Tests: runs after the verified files were written down as pending and
    // before the first remote delete goes out.
    void setBeforeDeletesHookForTesting(std::function<void()> hook) { m_beforeDeletesHook = std::move(hook); }
    // Tests: forgets which profiles the start-up check covered.
    void resetStartupChecksForTesting() { m_startupChecked.clear(); m_startupQueue.clear(); }

signals:
    void progress(const TransferProgressState &state);
    void finished(const QString &profileId, bool ok, const QString &message);
    void statusChanged();
    void logLine(const QString &line);
    void backgroundNotice(const QString &title, const QString &body);
    void scanFinished(const QString &profileId, const CollectionScanResult &result, bool willExecute);
    void notifyDifference(const QString &profileId, const QString &title, const QString &body, int count,
                          qint64 bytes);
    void stageChanged(CollectionService::Stage stage);

private:
    explicit CollectionService(QObject *parent);

    bool beginRun(const CollectionProfile &profile, bool execute, bool startup);
    void setStage(Stage stage);
    void requestShares();
    void onShareList(const LanShareListResult &result);
    void onEnumerated(const LanEnumerateFilesResult &result);
    void startLocalWalk();
    void onLocalEnumerated(const QList<CollectionLocalFile> &files, bool ok, quint64 generation);
    void buildPlanAndMaybeExecute(const QList<CollectionLocalFile> &localFiles);
    void guardPlan(CollectionScanResult *plan);
    void applySortDestinationsToPlan(CollectionScanResult *plan);
    void executePlan();
    void onTransferFinished(bool ok, bool cancelled, const QString &message, const TransferProgressState &state);
    void onTransferProgress(const TransferProgressState &state);
    void settleDownloads(const QList<TransferFileOutcome> &outcomes, bool cancelled);
    void startDeletes();
    void sendNextDelete();
    void onFsOpFinished(const LanFsOpResult &result);
    void startFolderCleanup();
    void sendNextFolderRemoval();
    void complete(bool ok, const QString &message);
    void fail(const QString &message);
    void endRun(bool ok, const QString &message);
    void startNextQueued();
    bool appendPendingDeleteRecords(const QList<int> &itemIndexes);
    bool isBelowRoot(const QString &remotePath) const;
    void recordHistory(const QString &message);
    QSet<QString> pendingRemotePathSet(const QString &profileId) const;
    void emitStageProgress(const QString &phaseText);
    TransferProgressState baseProgress() const;
    QString log(const QString &text);
    void armTimer(int ms, const QString &failureText);
    QList<SortRuleSet> selectedRuleSets(QStringList *names) const;
    // The local path of a relative path below the root, or empty when it
    // would leave the root or has an unusable segment.
    QString resolveLocal(const QString &relativePath) const;

    bool m_suppressForTesting = false;
    int m_cancelCount = 0;
    bool m_initialized = false;
    bool m_loadOk = false;
    bool m_running = false;
    Stage m_stage = Stage::Idle;
    bool m_execute = false;
    bool m_startupRun = false;
    bool m_cancelRequested = false;
    bool m_retryOnly = false;
    bool m_executeStored = false;
    bool m_lastPlanExecuted = false;
    int m_deletedCount = 0;
    CollectionProfile m_profile;
    QString m_runId;
    qint64 m_runStartMs = 0;
    QString m_peerName;
    bool m_shareWritable = false;
    QString m_sharesRequestId;
    QString m_enumerateRequestId;
    QString m_downloadRequestId;
    QString m_deleteRequestId;
    QList<RemoteFileEntry> m_remoteFiles;
    CollectionScanResult m_lastPlan;
    QStringList m_ruleSetNames;
    std::shared_ptr<std::atomic<bool>> m_walkCancel;
    quint64 m_walkGeneration = 0;
    QTimer *m_stageTimer = nullptr;
    QString m_stageTimeoutText;
    int m_enumerateLimitMs = 120000;

    // Deletes of the running job: plan item indexes (or, for a retry,
    // pending records) still to send, and the folders to try afterwards.
    struct DeleteJob
    {
        QString remoteRelativePath;
        QString localAbsolutePath;
        qint64 size = 0;
        qint64 mtimeMs = 0;
        int itemIndex = -1;
    };
    QList<DeleteJob> m_deleteQueue;
    DeleteJob m_currentDelete;
    QStringList m_folderQueue;
    QString m_currentFolder;
    QSet<QString> m_deletedParents;

    int m_copied = 0;
    int m_moved = 0;
    int m_skipped = 0;
    int m_sourceChanged = 0;
    int m_failed = 0;
    int m_remoteDeleteFailed = 0;
    int m_removedFolders = 0;
    int m_failedFolderRemovals = 0;
    qint64 m_bytes = 0;

    QSet<QString> m_startupChecked;
    QStringList m_startupQueue;
    SortRuleRepository *m_externalRules = nullptr;
    std::function<void()> m_beforeDeletesHook;
};
