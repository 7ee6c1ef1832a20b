#pragma once

#include "lan/protocol/LanDeleteResult.h"
#include "lan/protocol/LanDirectoryListResult.h"
#include "lan/protocol/LanEnumerateFilesResult.h"
#include "lan/protocol/LanIncomingOffer.h"
#include "lan/protocol/LanPairingPrompt.h"
#include "lan/protocol/LanPeerInfo.h"
#include "lan/protocol/LanRemoteActivity.h"
#include "lan/protocol/LanShareListResult.h"
#include "lan/protocol/TransferDuplicatePolicy.h"
#include "lan/protocol/TransferFileOutcome.h"
#include "transfer/TransferProgressState.h"
#include "lan/protocol/TransferRequest.h"
#include "lan/service/LanClaimLineBudget.h"
#include "lan/service/LanOutstandingRequest.h"
#include "lan/service/LanPendingDirectoryRequest.h"
#include "lan/service/LanPeerReachability.h"
#include "lan/service/LanStrangerTally.h"
#include "lan/session/LanSessionKind.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class LanSession;
class LanStrangerTable;
class QTcpServer;
class QTimer;

// The log name of a session kind ("Incoming", "OutgoingPair", ...; "Unknown").
QString lanSessionKindName(LanSessionKind kind);

// The whole network side of the LAN service, on the LAN thread: the TCP
// server, every session and the tables that find them again, the browse
// session of each peer and the requests waiting for it. The GUI side reaches
// it only through queued invocations of its slots and hears back through its
// signals. It never blocks its thread, so the owner can always end it.
class LanNetworkWorker : public QObject
{
    Q_OBJECT
public:
    explicit LanNetworkWorker(QObject *parent = nullptr);
    ~LanNetworkWorker() override;

    // How long a finished session whose graceful close is still flushing may
    // wait for its disconnect before it is deleted anyway (23 000 ms).
    static int removalDelayMs();
    static void setRemovalDelayMsForTesting(int ms); // <= 0 restores the default

    // Connections accepted from peers that have not proved their secret yet
    // are bounded, overall and per source address: beyond either bound the
    // one that has shown the least makes room for the new one (see
    // LanStrangerTable), so strangers cannot push out a paired peer that is
    // completing its handshake. A connection is dropped too when, by the
    // stranger deadline from its accept, its peer has neither proved its
    // secret nor brought a pairing to its user's prompt: the deadline is
    // never restarted by what arrives, so trickling bytes keeps no slot. A
    // pairing whose prompt was shown is left to the pairing's own time
    // limits. Such connections that end without proving anything leave no
    // line each: they are summed up in one diagnostic line per interval.
    static constexpr int MaxUnauthenticatedConnections = 64;
    static constexpr int MaxUnauthenticatedPerAddress = 16;
    static constexpr int StrangerDeadlineMs = 20000;
    static int strangerDeadlineMs();
    static void setStrangerDeadlineMsForTesting(int ms); // <= 0 restores the default
    // Incoming connections are taken in this many at a time; the next batch
    // waits until the connections that this one pushed out are deleted, so
    // however far the worker falls behind a flood, it holds at most its
    // bounds above plus one batch.
    static constexpr int AcceptsPerBatch = 16;
    static int strangerSummaryIntervalMs();
    static void setStrangerSummaryIntervalMsForTesting(int ms); // <= 0 restores the default (10 000 ms)
    // The most that strangers add to security.log per summary interval:
    // the lines their claims on paired ids get within LanClaimLineBudget,
    // and the interval's summary line (time, event and counts). At one
    // interval per 10 s that is under 1 MiB an hour, however they press.
    static constexpr qint64 StrangerSecurityBytesPerInterval
        = LanClaimLineBudget::BytesPerInterval + LanStrangerTally::MaxCountsBytes + 64;
    // A listing, a delete or a single-item operation is answered "timeout"
    // when no answer came within this time; a request still waiting for its
    // browse session as well. A long operation is answered "timeout" once
    // its link has been silent for RequestSilenceLimitMs (the link's own
    // watchdog normally ends it before).
    static int requestDeadlineMs();
    static void setRequestDeadlineMsForTesting(int ms); // <= 0 restores the default
    static constexpr int RequestSilenceLimitMs = 30000;

    // Tests: the number of registered sessions and live browse entries.
    int sessionCount() const { return int(m_sessions.size()); }
    int unauthenticatedCount();
    bool hasPendingListing(const QString &deviceId) const;
    bool hasPendingEnumeration(const QString &deviceId) const;
    int outstandingRequestCount() const { return int(m_outstanding.size()); }

public slots:
    void startServer(quint16 port);
    void stopServer();
    void connectForPair(const QString &host, quint16 port);
    void connectForTransfer(const QString &host, quint16 port, const TransferRequest &request);
    void connectForBrowse(const QString &deviceId, const QString &host, quint16 port);
    void connectForDownload(const QString &host, quint16 port, const TransferRequest &request);
    void connectForProbe(const QString &deviceId, const QString &host, quint16 port);
    void requestShareList(const QString &deviceId, const QString &requestId);
    void requestDirectoryList(const QString &deviceId, const QString &requestId, const QString &shareId,
                              const QString &relativePath);
    void requestDelete(const QString &deviceId, const QString &requestId, const QString &shareId,
                       const QString &relativePath);
    void requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload);
    void requestEnumerateFiles(const QString &deviceId, const QJsonObject &payload);
    void closeBrowse(const QString &deviceId);
    void completePairing(const QString &connectionId, bool accepted, bool persistentTrust);
    void respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                        TransferDuplicatePolicy policy, bool verifyHash);
    void provideConflictDecision(const QString &connectionId, const QString &decision,
                                 const QString &renamedRelativePath);
    void cancelConnection(const QString &connectionId);
    void cancelPendingOperations();
    void cancelAll();

signals:
    void serverStateChanged(bool listening, quint16 port, const QString &error);
    void pairingPrompt(const LanPairingPrompt &prompt);
    // The prompt of that connection can no longer be answered.
    void pairingPromptEnded(const QString &connectionId);
    // Pairings a peer asked for report only a success or an end after this
    // PC's user accepted them.
    void pairingFinished(bool success, const QString &message, const LanPeerInfo &peer);
    void trustMismatch(const QString &deviceId, const QString &peerName, const QString &address, quint16 port,
                       const QString &reason);
    void browseReady(const QString &deviceId);
    void browseDisconnected(const QString &deviceId, const QString &message);
    void browsePhaseChanged(const QString &deviceId, const QString &phase);
    void probeFinished(const QString &deviceId, bool success, const QString &detail);
    void shareListReceived(const LanShareListResult &result);
    void directoryListReceived(const LanDirectoryListResult &result);
    void deleteFinished(const LanDeleteResult &result);
    void fsOpFinished(const LanFsOpResult &result);
    void enumerateFilesReceived(const LanEnumerateFilesResult &result);
    void remoteOpProgress(const TransferProgressState &state);
    void incomingOffer(const LanIncomingOffer &offer);
    void conflictAskNeeded(const QString &connectionId, const QString &relativePath, const QString &destinationPath);
    void progressUpdated(const TransferProgressState &state);
    void transferFinished(bool success, bool cancelled, const QString &message, const TransferProgressState &state,
                          const QList<TransferFileOutcome> &fileOutcomes);
    // An event of a peer that proved its secret or paired: for security.log
    // and the user's log.
    void securityEvent(const QString &eventName, const QString &detail);
    // A line for security.log alone: what a connection that proved nothing
    // did while claiming a paired id, and the interval's count of the rest.
    void securityLogLine(const QString &eventName, const QString &detail);
    void logLine(const QString &line);
    void remoteActivity(const LanRemoteActivity &activity);

private:
    void acceptPending();
    void endAcceptBatch();
    // Connections whose peer proved nothing yet (LanNetworkWorkerStrangers.cpp).
    void admitIncoming(LanSession *session);
    void dropUnauthenticated(LanSession *session, const QString &why);
    void sweepUnauthenticated();
    void noteStrangerEnded(LanSession *session);
    void noteSecurityEvent(LanSession *session, const QString &eventName, const QString &detail);
    void armStrangerSummary();
    void writeStrangerSummary();
    void releaseStrangerHeap();
    void connectTo(const QString &host, quint16 port, LanSessionKind kind, const TransferRequest &request,
                   const QString &expectedDeviceId);
    void onSocketConnected(const QPointer<LanSession> &session, LanSessionKind kind, const TransferRequest &request,
                           const QString &host, quint16 port, const QString &expectedDeviceId);
    void attachSession(LanSession *session);
    void onSessionFinished(LanSession *session, bool success, bool cancelled, const QString &message);
    void dropTakenOverPairings();
    void scheduleRemoveSession(LanSession *session);
    void removeSession(LanSession *session);
    void detachBrowseSession(LanSession *session);
    bool isCurrentBrowseSession(const LanSession *session) const;
    LanSession *sessionForDecision(const QString &connectionId) const;

    LanSession *browseSessionFor(const QString &deviceId) const;
    bool canUseBrowseSession(LanSession *session) const;
    void discardBrowseSession(LanSession *session);
    void flushPendingBrowse(const QString &deviceId);

    // The session's own entry points for pushes, pulls, offers, conflicts,
    // remote requests and per-file outcomes (LanNetworkWorkerSessionCalls.cpp).
    void sessionStartOutgoingTransfer(LanSession *session, const TransferRequest &request);
    void sessionStartOutgoingDownload(LanSession *session, const TransferRequest &request);
    void sessionRespondToOffer(LanSession *session, bool accepted, const QString &destinationDir,
                               TransferDuplicatePolicy policy, bool verifyHash);
    void sessionProvideConflictDecision(LanSession *session, const QString &decision,
                                        const QString &renamedRelativePath);
    void sessionRequestShareList(LanSession *session, const QString &requestId);
    void sessionRequestDirectoryList(LanSession *session, const QString &requestId, const QString &shareId,
                                     const QString &relativePath);
    void sessionRequestEnumerateFiles(LanSession *session, const QJsonObject &payload);
    void sessionRequestDelete(LanSession *session, const QString &requestId, const QString &shareId,
                              const QString &relativePath, qint64 expectedSize, qint64 expectedModifiedTime);
    void sessionRequestFsOp(LanSession *session, const QString &op, const QJsonObject &payload);
    QList<TransferFileOutcome> sessionFileOutcomes(LanSession *session) const;

    // Requests the caller waits for (LanNetworkWorkerRequests.cpp).
    void trackRequest(LanOutstandingRequest::Kind kind, const QString &requestId, const QString &deviceId,
                      const QString &op, const QString &shareId, const QString &relativePath);
    void noteRequestSent(const QString &requestId, const LanSession *session);
    void settleRequest(const QString &requestId);
    void answerRequest(const LanOutstandingRequest &request, const QString &code, const QString &message);
    // Answers every request sent on the link `connectionId` and, with a
    // device id, every request still queued for that device.
    void answerRequestsOf(const QString &connectionId, const QString &queuedDeviceId, const QString &code,
                          const QString &message);
    void answerSuperseded(const QString &requestId);
    void checkRequestDeadlines();
    void connectSessionAnswers(LanSession *session);

    void log(const QString &line);
    void logReachability(const QString &line); // nothing for an empty line
    static QString peerIdOf(const LanSession *session);

    QTcpServer *m_server = nullptr;
    int m_acceptedInBatch = 0; // connections taken in since the last batch ended
    QHash<QString, QPointer<LanSession>> m_sessions;
    std::unique_ptr<LanStrangerTable> m_strangers;
    LanStrangerTally m_strangerTally;
    LanStrangerTally m_strangerSecurityTally; // security events of strangers beyond their own lines
    LanClaimLineBudget m_claimLineBudget; // lines of their own for claims on paired ids, this interval
    QHash<QString, QString> m_strangerDropReasons; // by connection id, until the session's end
    QHash<QString, QString> m_strangerAddresses; // by connection id, from admission to removal
    QTimer *m_strangerSweepTimer = nullptr;
    QTimer *m_strangerSummaryTimer = nullptr;
    bool m_strangerFloodSeen = false; // the last summary interval was a flood
    qint64 m_strangersSinceHeapRelease = 0;
    QHash<QString, QPointer<LanSession>> m_browseSessions;
    QSet<QString> m_browseClosedOnRequest; // connection ids whose end is no disconnect
    QHash<QString, QString> m_pendingShareLists;
    QHash<QString, LanPendingDirectoryRequest> m_pendingDirectoryLists;
    QHash<QString, QJsonObject> m_pendingEnumerations;
    QHash<QString, LanOutstandingRequest> m_outstanding; // by request id
    QTimer *m_requestDeadlineTimer = nullptr;
    // Whether each paired PC answered our last connect: the user's log
    // names a PC once when it cannot be reached and once when it is back.
    LanPeerReachability m_reachability;
    bool m_cancelling = false;
};
