#pragma once

#include "distribution/DistributionRelativePlan.h"
#include "distribution/SortInputEntry.h"
#include "transfer/TransferPlanningProgress.h"
#include "lan/protocol/LanEnumerateFilesResult.h"
#include "lan/protocol/TransferFileOutcome.h"
#include "transfer/TransferProgressState.h"
#include "orchestration/EndpointSortTask.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

// The process-wide runner of rule-based distribution jobs between endpoints:
// local folders or folders of one paired LAN device as sources, one local or
// LAN folder as destination. A job lists the sources (a local scan on the
// pool, or an enumeration on the peer), plans on the pool with the frozen
// rule sets and dictionaries it was given, and moves the files through one
// LAN transfer request (download or upload, always a copy), or asks the peer
// to distribute on its own side when sources and destination are on it.
//
// A move removes only what provably arrived: a download removes on the peer
// the files this PC committed, each with the size and time it was listed
// with (so a file changed since is refused there); an upload removes the
// local files the peer confirmed and did not skip; an unknown outcome
// removes nothing.
//
// `start` may end a job inside the call (before it returns the id): callers
// must be ready for a finished report of a request whose id they do not know
// yet. `finished` is emitted once per job, after the coordinator is idle, so
// a listener may start the next job from it. GUI thread only.
//
// Tests can make it hold jobs instead (setHoldJobsForTesting) and end them
// later with finishHeldJobForTesting, as the queue runner sees a job end.
class EndpointSortCoordinator : public QObject
{
    Q_OBJECT
public:
    static EndpointSortCoordinator *instance();

    // Returns the request id of the job; empty when refused (already busy).
    QString start(const QList<FileEndpointId> &sources, const FileEndpointId &destination, bool move,
                  const QJsonArray &ruleSets, const QJsonArray &dictionaries, TransferConflictPolicy conflictPolicy);
    // Asks the running job to stop; the step that runs notices and ends it.
    void cancel();
    bool isBusy() const { return m_busy || !m_heldJobs.isEmpty(); }

    // Test seam: held jobs stay open until finishHeldJobForTesting ends them.
    void setHoldJobsForTesting(bool hold) { m_holdJobs = hold; }
    bool finishHeldJobForTesting(const QString &requestId, bool ok, const QString &errorCode,
                                 const QString &message);
    QStringList heldJobsForTesting() const;

    static QString unreachableMessage(const QString &peer);
    static QString cancelledMessage();

signals:
    void finished(const QString &requestId, bool ok, const QString &errorCode, const QString &message,
                  const QString &deviceId, const QString &shareId, const QString &relativePath);
    // Planning steps and the progress of a distribution on the peer.
    void progress(const TransferProgressState &state);
    void logLine(const QString &line);
    // A local folder (source or destination) of a finished job changed.
    void localRefreshRequested(const QString &path);
    // A folder on a peer changed.
    void remoteRefreshRequested(const QString &deviceId, const QString &shareId, const QString &relativePath);

private:
    EndpointSortCoordinator();

    static QList<SortInputEntry> scanLocalFolders(const QList<FileEndpointId> &sources,
                                                  const std::atomic<bool> *cancel);
    static QString peerLabel(const QString &deviceId);
    static QString directionLabel(const FileEndpointId &source, const FileEndpointId &destination);

    void markPlanningStarted();
    void startLocalScan();
    void startRemoteEnumerate();
    void onEnumerate(const LanEnumerateFilesResult &result);
    void planAndExecute(const QList<SortInputEntry> &entries);
    void onPlanReady(const DistributionRelativePlan &plan, int generation);
    void executeMappedTransfer(const QList<EndpointSortTask> &tasks);
    void startServerSideSort();
    void sendServerSideSort();
    void onServerSideProgress(const TransferProgressState &state);
    void onServerSideFinished(const QString &requestId, bool ok, const QString &errorCode, const QString &message);
    void onLanTransferProgress(const TransferProgressState &state);
    void onTransferFinished(bool ok, bool cancelled, const QString &message, const TransferProgressState &state);
    void onBrowseReady(const QString &deviceId);
    void onBrowseDisconnected(const QString &deviceId, const QString &reason);
    void deleteSourcesAfterSuccess(const TransferProgressState &state, const QList<TransferFileOutcome> &outcomes);
    void complete(bool ok, const QString &message);
    void clearExecutionState();

    void emitPlanningProgress(PlanningPhase phase, const QString &text, int current, int total);
    void writeJournalPhase(const QString &phase, const QString &requestId, const QString &peerDeviceId);
    QString processingLocationFor(PlanningPhase phase) const;
    QString sourcePeerLabel() const;
    QString destPeerLabel() const;
    QString ruleSummaryText() const;
    // The planned path below the destination folder, or empty when it is
    // not safe to send or to write.
    QString safeDestinationPath(const QString &relative) const;
    void holdBrowseSession(const QString &deviceId);
    void releaseBrowseSession();

    QString m_requestId;
    QString m_serverSideRequestId;
    QList<FileEndpointId> m_sources;
    FileEndpointId m_destination;
    bool m_move = false;
    TransferConflictPolicy m_conflictPolicy = TransferConflictPolicy::Skip;
    QJsonArray m_ruleSets;
    QJsonArray m_dictionaries;
    QList<EndpointSortTask> m_tasks;
    QStringList m_skippedSourcePaths;
    QString m_transferRequestId;
    bool m_busy = false;
    bool m_lanTransferActive = false;
    bool m_rulePlanningActive = false;
    bool m_planningStarted = false;
    int m_jobGeneration = 0;
    std::atomic<bool> m_cancelRequested{false};

    // Waiting for the enumeration of the sources on the peer.
    bool m_enumeratePending = false;
    // The server-side request waits for the browse session to be ready.
    bool m_serverSideWaitingBrowse = false;
    int m_browseRetries = 0;
    QJsonObject m_enumeratePayload;
    QSet<QString> m_enumerateIds;
    // Destination folders already resolved for this job, and whether they
    // lie inside the destination folder.
    mutable QHash<QString, bool> m_safeFolders;
    // The device whose browse session the running job holds.
    QString m_heldBrowseDevice;
    QObject *m_browseHolder = nullptr;
    QString m_lastJournalPhase;

    bool m_holdJobs = false;
    QList<QString> m_heldJobs;
};
