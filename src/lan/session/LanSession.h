#pragma once

#include "lan/protocol/LanDeleteResult.h"
#include "lan/protocol/LanDirectoryListResult.h"
#include "lan/protocol/LanEnumerateFilesResult.h"
#include "lan/protocol/LanIncomingOffer.h"
#include "lan/protocol/LanPairingPrompt.h"
#include "lan/protocol/LanPeerInfo.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanRemoteActivity.h"
#include "lan/protocol/LanShareListResult.h"
#include "lan/protocol/LanTransferOutcomeStatus.h"
#include "lan/protocol/TransferDuplicatePolicy.h"
#include "transfer/TransferProgressState.h"
#include "lan/protocol/TransferRequest.h"
#include "lan/session/LanLinkPhase.h"
#include "lan/session/LanPairingState.h"
#include "lan/session/LanSessionKind.h"
#include "lan/session/LanTransferManifest.h"
#include "lan/protocol/TransferFileOutcome.h"
#include "transfer/engine/LanFsOpResult.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include "lan/protocol/RemoteFileEntry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVariant>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class LanConnection;
class LanPushReceiver;
class LanPushSender;
class QTimer;

// The protocol state machine of one LAN connection: routes every received
// message to its phase handler, ends exactly once (`complete` or
// `closeQuietly`, reported by `finished`) and reports progress, remote
// activities, outcomes and log lines through its signals. Lives on the LAN
// worker thread together with its connection; background tasks that outlive
// it hold the shared cancel flag, never the session.
class LanSession : public QObject
{
    Q_OBJECT
public:
    // The peer's identity as its Hello or HelloAck announced it; the id is
    // also the id an outgoing session expects to reach.
    struct RemoteDevice
    {
        QString deviceId;
        QString deviceName;
        QString appVersion;
        quint16 protocolVersion = 1;
        QString platform;
        quint16 listenPort = 45820;
    };

    LanSession(LanConnection *connection, LanSessionKind kind, QObject *parent = nullptr);
    ~LanSession() override;

    QString connectionId() const;
    LanConnection *connection() const;
    LanSessionKind kind() const { return m_kind; }
    LanLinkPhase linkPhase() const { return m_linkPhase; }
    const RemoteDevice &remoteDevice() const { return m_remoteDevice; }
    TransferProgressState progress() const { return m_progress; }
    bool isFinished() const { return m_sessionFinished; }
    // Handed to worker tasks; stays valid however long they outlive the session.
    std::shared_ptr<std::atomic<bool>> cancelFlag() const { return m_cancelRequested; }

    bool isBusy() const;
    bool isBrowseSession() const;
    bool isUsableForBrowse(const QString &deviceId) const;
    bool isBrowseConnectInProgress(const QString &deviceId) const;
    void armOutgoingBrowseConnect();
    void setExpectedRemoteId(const QString &deviceId);
    // The request an outgoing transfer or download session is made for,
    // known before it connects: an end before the start (the peer does not
    // answer) still names the request it ends.
    void primeRequestId(const QString &requestId);
    void dropLiveLinkState(LanLinkPhase phase);
    void applyAuthenticatedWatchdog();
    bool shouldDeferDestruction() const;

    // Hello, authentication and pairing: the outgoing starts and the user's
    // answer to a pairing prompt.
    void startOutgoingProbe();
    void startOutgoingBrowse();
    void startOutgoingPair();
    void completePairing(bool accepted, bool persistentTrust);
    LanPairingState pairingState() const { return m_pairingState; }
    // This PC's user accepted the pairing's prompt.
    bool isPairingAcceptedHere() const { return m_localAccepted; }
    // The pairing's prompt was shown and the pairing has not ended: it
    // waits for the user's answer (bounded by the prompt's time-out) or,
    // accepted, for its last steps (bounded by the pairing timer, which
    // no byte from the peer restarts).
    bool isPairingPastPrompt() const { return m_pairPromptShown && isPairingInProgress(); }
    // Host: a pairing of this PC's user took this pairing's slot over; the
    // pairing ends as busy now rather than at the peer's next message.
    void dropPairingIfTakenOver();
    bool isAuthenticated() const { return m_authenticated; }
    bool hasGreeted() const { return m_helloSeen; }
    // Host: the server proof is sent and the client's proof is awaited.
    bool isAwaitingClientProof() const
    {
        return m_kind == LanSessionKind::Incoming && !m_authenticated && !m_authServerNonce.isEmpty();
    }
    // An incoming session whose peer has neither proved a secret (no keys
    // on its link) nor started a pairing: a stranger so far. Once it has
    // been seen doing either it never counts as a stranger again, and its
    // link writes its traces from then on.
    bool isUnprovenStranger() const;
    // The peer proved its shared secret on this connection (stays true after
    // the session ended).
    bool hasProvenSecret() const { return m_secretProven; }
    // An incoming peer asked to authenticate as a device this PC holds a
    // secret for (whether or not it went on to prove it).
    bool claimedPairedId() const { return m_claimedPairedId; }
    // The address of the other end, as its socket reports it.
    QString remoteAddress() const;
    // The peer's address as log lines name it (LanPeerAddress): never empty.
    QString remoteAddressText() const;
    // The LAN worker sums strangers up instead of passing their lines on:
    // with this set, a stranger's session writes no log lines at all.
    void setQuietWhileStranger(bool quiet) { m_quietWhileStranger = quiet; }
    // Refuses a peer that has not proved its secret: sends Error "not_paired"
    // and, when asked, ends the session.
    bool ensureAuthenticated(const QString &operation, bool completeOnFailure);

    void cancel();
    void fail(const QString &message);
    void closeQuietly();

    // The user text of a peer's Error.
    QString userFacingError(const QString &code, const QString &message) const;

    // Whether a message of this type may reach a session of this kind at
    // all: client requests only the host, host answers only a client, and
    // the transfer messages only the side that plays the matching role.
    static bool kindAccepts(LanSessionKind kind, LanProtocol::MessageType type);

    // Readers of wire JSON: 64-bit integers keep every digit; an absent key
    // or a value that is no usable number gives 0 (or the empty text).
    static qint64 jsonInt64(const QJsonObject &object, const QString &key);
    static QString jsonString(const QJsonObject &object, const QString &key);

    // The multi-line summary of a finished push transfer ("QObject" context).
    static QString transferCompletionMessage(const TransferProgressState &state);

    static QString kindName(LanSessionKind kind);
    static QString statusName(TransferSessionStatus status);

    // Work on a peer's shares: listings, file operations, enumeration and
    // sort distribution. Client calls from the LAN worker; answers leave
    // through the signals.
    void requestShareList(const QString &requestId);
    void requestDirectoryList(const QString &requestId, const QString &shareId, const QString &relativePath);
    void requestFsOp(const QString &operation, const QJsonObject &body);
    void requestDelete(const QString &requestId, const QString &shareId, const QString &relativePath,
                       qint64 expectedSize, qint64 expectedModifiedMs);
    bool requestEnumerateFiles(const QJsonObject &payload);
    // Serves the one request held back until the peer was authenticated;
    // the host's authentication step calls it right after AuthOk.
    void flushPendingBrowseRequest();
    // Test seam: a session keyed directly by a test stands for one whose
    // peer passed authentication; a host releases its held request.
    void setAuthenticatedForTesting(const RemoteDevice &peer);
    // Test seam: called on the pool thread before each item of a peer's
    // copy or move, with the item's index and the session's cancel flag.
    static void setHostItemHookForTesting(std::function<void(int itemIndex, const std::atomic<bool> *cancel)> hook);
    // The policy word of a copy, move or distribution request: trimmed,
    // any letter case; auto-rename in its spellings, overwrite, else skip.
    static TransferConflictPolicy conflictPolicyFromWire(const QString &text);
    // Whether a received download item may be written: only at one of the
    // requested "destinationRelativePath"s, or below a requested item that
    // named none (a folder fetched under its own path).
    static bool downloadPathRequested(const TransferRequest &request, const QString &relativePath);
    // The same test with the request's paths indexed once, for a receiver
    // that asks it for every item of a large download.
    static std::function<bool(const QString &)> downloadPathMatcher(const TransferRequest &request);
    // The client keeps its own request's conflict policy for the received
    // items, whatever the host's offer names (absent: skip, never replace).
    static TransferDuplicatePolicy downloadDuplicatePolicy(const TransferRequest &request);
    // Client of a download: takes the request, its receive folder and share
    // and reports connecting; the hello exchange follows on the link.
    void startOutgoingDownload(const TransferRequest &request);
    // Client: sends the request as a download manifest (the legacy
    // DownloadRequest is never sent).
    void sendDownloadRequest();
    bool isDownloadRequested() const { return m_downloadRequested; }
    QString receiveRoot() const { return m_receiveRoot; }

    // Results of the pool tasks of enumeration and distribution.
    struct EnumerateIoResult
    {
        bool ok = false;
        QString errorCode;
        QList<RemoteFileEntry> files;
        qint64 durationMs = 0;
    };
    struct SortIoResult
    {
        bool ok = false;
        QString errorCode;
        qint64 durationMs = 0;
    };

    // Push transfers: manifest, offer, data phase (LanSessionPush.cpp).
    void startOutgoingTransfer(const TransferRequest &request);
    // The answer to incomingOffer; called once per offer.
    void respondToOffer(bool accepted, const QString &destinationDir, TransferDuplicatePolicy policy,
                        bool verifyHash);
    // The answer to conflictAskNeeded: "overwrite", "skip", "cancel" or "rename".
    void provideConflictDecision(const QString &decision, const QString &newName);
    // Authentication calls this once the peer is authenticated: an outgoing
    // push then sends its manifest.
    void startPushAfterAuthentication();
    QList<TransferFileOutcome> fileOutcomes() const { return m_fileOutcomes; }

signals:
    void pairingPrompt(LanPairingPrompt prompt);
    void pairingFinished(bool success, QString message, LanPeerInfo peer);
    // The prompt of pairingPrompt can no longer be answered (its pairing or
    // its connection ended before the user answered it). Once per prompt.
    void pairingPromptEnded(QString connectionId);
    // A pairing this PC's user started claimed its slot: pairings of peers
    // whose slot it took over can end (dropPairingIfTakenOver).
    void pairingSlotClaimedByUser();
    void trustMismatch(QString deviceId, QString peerName, QString address, quint16 port, QString reason);
    void browseReady(QString deviceId);
    void browsePhaseChanged(QString deviceId, QString phase);
    void probeFinished(QString deviceId, bool success, QString detail);
    void shareListReceived(LanShareListResult result);
    void directoryListReceived(LanDirectoryListResult result);
    void deleteFinished(LanDeleteResult result);
    void fsOpFinished(LanFsOpResult result);
    void enumerateFilesReceived(LanEnumerateFilesResult result);
    void remoteOpProgress(TransferProgressState state);
    void incomingOffer(LanIncomingOffer offer);
    void conflictAskNeeded(QString relativePath, QString destinationPath);
    void progressUpdated(TransferProgressState state);
    void finished(bool success, bool cancelled, QString message);
    void securityEvent(QString eventName, QString detail);
    void logLine(QString line);
    void remoteActivity(LanRemoteActivity activity);

private slots:
    void onJson(LanProtocol::MessageType type, const QJsonObject &payload);
    void onBinary(LanProtocol::MessageType type, const QByteArray &payload);
    void onDisconnected(const QString &reason);
    void onWriteReady();
    void onPayloadBytesSent(qint64 bytes);
    void onProtocolError(const QString &message);

private:
    friend class TestLanSessionCore;
    friend class TestLanSessionReporting;
    friend class TestLanSessionTrust;
    friend class TestLanSessionShares;

    friend class TestLanSessionPush;

    // Core (session core).
    void complete(bool success, bool cancelled, const QString &message);
    void finishUnknownOutcome(const QString &message);
    void sendError(const QString &code, const QString &message);
    void handleCancel(const QJsonObject &payload);
    void handleError(const QJsonObject &payload);
    void dropUnhandled(LanProtocol::MessageType type);
    void discardSessionOwnedTransferState();
    void releaseBusyShare();
    void forgetUncommittedTrust();
    bool isSortDistributionTransfer() const;
    QString sortActivityRequestId() const;
    void raiseCancel();

    // Hello and authentication.
    void sendHello();
    void handleHello(const QJsonObject &payload);
    void handleHelloAck(const QJsonObject &payload);
    void beginAuth();
    void handleAuthRequest(const QJsonObject &payload);
    void handleAuthResponse(const QJsonObject &payload);
    void handleAuthOk(const QJsonObject &payload);
    void markAuthenticatedIncoming();
    bool installSessionKeys();
    void failHostProof();
    // True when the message was a hello, authentication or pairing message.
    bool dispatchTrustMessage(LanProtocol::MessageType type, const QJsonObject &payload);

    // Pairing.
    void beginPairing();
    void handlePairRequest(const QJsonObject &payload);
    void handlePairReveal(const QJsonObject &payload);
    void handlePairResponse(const QJsonObject &payload);
    void handlePairChallenge(const QJsonObject &payload);
    void handlePairResult(const QJsonObject &payload);
    void handlePairConfirm(const QJsonObject &payload);
    void handlePairCommitAck(const QJsonObject &payload);
    void handlePairCommitOk(const QJsonObject &payload);
    void sendPairResult();
    void onPairingTimeout();
    bool handlePairingDisconnect();
    bool isPairingInProgress() const;
    void failPairing(const QString &message);
    void failPairingTampered(bool tellPeer);
    void dropPairingMessage(LanProtocol::MessageType type);
    bool claimPairingSession();
    bool commitTrustToStore();
    void rollbackOutgoingCommit();
    LanPeerInfo makeTrustedPeer() const;
    QString pairingPeerKey() const;
    QString pairingAddressKey() const;
    bool allowPairWindows(QString *error);
    void recordPairWindowFailure();
    void recordPairWindowSuccess();
    void setPairingState(LanPairingState state);
    void startPairingTimer(int ms);
    void stopPairingTimer();
    void emitPairingPrompt();
    QString pairingSuccessText() const;
    void wipePairingKeys();
    void emitTrustMismatch(const QString &reason);
    void emitPairingFinished(bool success, const QString &message, const LanPeerInfo &peer);
    void abortUncommittedPairing();
    void releasePairingSession();
    // Host: the attempt a peer asked for has ended; an abandoned one makes
    // its address wait.
    void endPeerPairingAttempt(bool abandoned);
    // The slot is still this session's (a pairing the user started may have
    // taken it over); when not, the pairing ends as busy.
    bool stillHoldsPairingSlot();
    // pairingPromptEnded for a prompt shown and not answered, once.
    void endPairingPrompt();

    // Reporting (progress and reporting).
    void emitProgress();
    void emitRemoteActivity(LanActivityType type, LanActivityPhase phase, const QString &shareId,
                            const QString &relativePath, int totalCount, qint64 bytes, const QString &requestId,
                            const QString &errorMessage, const QString &detail, int doneCount);
    void recordOutcome(LanTransferOutcomeStatus status);
    void logLan(const QString &event, const QString &detail);
    void logSessionEvent(const QString &event) const;
    QString peerLabel() const;

    // Work on this PC's shares for a peer, and the client answers.
    void queueOrHandleBrowse(LanProtocol::MessageType type, const QJsonObject &body);
    void dispatchHostRequest(LanProtocol::MessageType type, const QJsonObject &body);
    bool ensureAuthenticatedRequest();
    void handleListSharesRequest(const QJsonObject &body);
    void handleListSharesResponse(const QJsonObject &body);
    void handleListDirectoryResponse(const QJsonObject &body);
    void onDirectoryListText(const LanDirectoryListResult &parsed);
    void deliverDirectoryList(LanDirectoryListResult result);
    void handleFsOpResponse(const QJsonObject &body, const QString &operation);
    void handleDeleteResponse(const QJsonObject &body);
    void failPendingFsOp(const QString &code, const QString &message);
    void enqueueHostFileOperation(LanProtocol::MessageType type, const QJsonObject &body);
    void startNextHostFileOperation();
    static constexpr int MaxQueuedHostFileOperations = 64;
    struct HostFileOperationOutcome
    {
        bool ok = false;
        QString errorCode;
        QString activityShareId;
        QString activityPath;
        int totalCount = 0;
        // Folder listings only.
        QList<RemoteFileEntry> entries;
        qint64 freeBytes = -1;
        bool writable = false;
    };
    static HostFileOperationOutcome runHostFileOperation(LanProtocol::MessageType type, const QJsonObject &body,
                                                         const std::atomic<bool> *cancel);
    void finishHostFileOperation(LanProtocol::MessageType type, const QJsonObject &body,
                                 const HostFileOperationOutcome &outcome);
    void sendFsOpResponse(LanProtocol::MessageType type, const QString &requestId, bool ok, const QString &code,
                          const QString &shareId, const QString &relativePath);
    void handleEnumerateFilesRequest(const QJsonObject &body);
    void startEnumerateIo(const QString &requestId, const QString &shareId, const QStringList &folders);
    void beginEnumerateSend(bool ok, const QString &errorCode, QList<RemoteFileEntry> files);
    void sendNextEnumerateChunk();
    static QByteArray enumerateEntryText(const RemoteFileEntry &entry);
    void completeEnumerateSend();
    void failEnumerateSend(const QString &code, const QString &message);
    void failPendingEnumerate(const QString &code, const QString &message);
    void handleEnumerateFilesChunk(const QJsonObject &body);
    void handleEnumerateFilesResponse(const QJsonObject &body);
    void handleSortDistributionRequest(const QJsonObject &body);
    void startSortDistributeIo(const QJsonObject &body);
    void handleSortDistributionProgress(const QJsonObject &body);
    void maybeEmitSortTransferProgress();
    QString peerDisplayLabel() const;
    bool routeShareMessage(LanProtocol::MessageType type, const QJsonObject &payload);

    QPointer<LanConnection> m_connection;
    const LanSessionKind m_kind;
    RemoteDevice m_remoteDevice;
    bool m_helloSeen = false;
    bool m_authenticated = false;
    bool m_browseReady = false;
    bool m_disconnectSeen = false;
    LanLinkPhase m_linkPhase = LanLinkPhase::None;

    // Authentication: the two nonces of this session's proofs.
    QByteArray m_authClientNonce;
    QByteArray m_authServerNonce;
    QString m_expectedRemoteId;

    // Pairing state.
    LanPairingState m_pairingState = LanPairingState::Idle;
    QByteArray m_pairPrivateKey;
    QByteArray m_pairLocalPublic;
    QByteArray m_pairRemotePublic;
    QByteArray m_pairCommitment;
    QByteArray m_clientNonce;
    QByteArray m_serverNonce;
    QByteArray m_pairTranscript;
    QString m_pairCode;
    bool m_pairRevealSeen = false;
    bool m_pairPromptShown = false;
    bool m_localAccepted = false;
    bool m_remoteAccepted = false;
    bool m_localPersistentTrust = true;
    bool m_remotePersistentTrust = true;
    bool m_persistentTrust = true;
    bool m_trustStoredLocally = false;
    bool m_awaitingCommitOk = false;
    bool m_pairingCommitted = false;
    bool m_pairingFinishedEmitted = false;
    bool m_pairingSlotHeld = false;
    quint64 m_pairingSlotToken = 0;
    // Host: this session's pairing is the one a peer asked for that may
    // reach the user; how it ends decides the address's pause.
    bool m_peerPairingHeld = false;
    bool m_pairAnswered = false;
    bool m_pairPromptEnded = false;
    QString m_pairPromptConnectionId; // the prompt's, kept for when the connection is gone
    bool m_pairFailureCounted = false;
    bool m_claimedPairedId = false;
    bool m_secretProven = false;
    QTimer *m_pairingTimer = nullptr;
    QByteArray m_sharedSecret;

    mutable bool m_shownTrust = false; // see isUnprovenStranger
    bool m_quietWhileStranger = false;
    bool m_sessionFinished = false;
    bool m_disconnectHandled = false;
    bool m_closingQuietly = false;

    bool m_verifyHashRequested = false;
    TransferDuplicatePolicy m_duplicatePolicy = TransferDuplicatePolicy::Ask;
    QString m_receiveRoot;
    TransferRequest m_request;
    QString m_executionId;
    TransferProgressState m_progress;
    int m_currentItemIndex = 0;
    QString m_busyShareId;
    bool m_sortDistribution = false;
    QString m_activityRequestId;
    qint64 m_lastSortActivityMs = 0;
    bool m_downloadRequested = false;

    // The one request a peer sent before its authentication.
    bool m_heldRequestPending = false;
    LanProtocol::MessageType m_heldRequestType = LanProtocol::Hello;
    QJsonObject m_heldRequestBody;
    // File operations and folder listings of the peer, one at a time on
    // the pool in arrival order.
    QList<QPair<LanProtocol::MessageType, QJsonObject>> m_hostFileOperations;
    bool m_hostFileOperationRunning = false;
    // Host stream of one enumeration.
    QString m_enumerateRequestId;
    QString m_enumerateShareId;
    QStringList m_enumerateSourceFolders;
    qint64 m_enumerateStartedAtMs = 0;
    QList<RemoteFileEntry> m_enumerateSendEntries;
    bool m_enumerateSendOk = false;
    QString m_enumerateSendErrorCode;
    int m_enumerateSendIndex = 0;
    bool m_enumerateAwaitingWrite = false;
    qint64 m_enumerateSendStartedAtMs = 0;
    qint64 m_enumerateSentBytes = 0;
    qint64 m_enumerateMaxQueuedBytes = 0;
    int m_enumerateChunksSent = 0;
    // Requesting side of one enumeration.
    QString m_pendingEnumerateRequestId;
    QList<RemoteFileEntry> m_receivedEnumerateEntries;
    bool m_browseArmed = false;
    QString m_pendingFsOpRequestId;
    QString m_pendingFsOpName;
    bool m_ioBusy = false;
    int m_ioGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelRequested;
    quint16 m_lastMessageType = LanProtocol::Hello;
    bool m_awaitingCompleteAck = false;
    bool m_awaitingCompleteAckAfterData = false;

    // Push transfers (LanSessionPush.cpp).
    bool routePushJson(LanProtocol::MessageType type, const QJsonObject &body);
    bool routePushBinary(const QByteArray &payload);
    bool resumePushWrite();
    void discardPushState();
    bool pushPeerAuthenticated(LanProtocol::MessageType type);
    void beginManifestSend();
    void sendNextManifestChunk();
    void completeManifestSend();
    void failManifestSend(const QString &code, const QString &message);
    void markManifestPreparing(TransferSessionStatus status, const QString &logLine);
    void handleTransferManifestBegin(const QJsonObject &body);
    void handleTransferManifestChunk(const QJsonObject &body);
    void handleTransferManifestEnd(const QJsonObject &body);
    void handleTransferManifestReady(const QJsonObject &body);
    void startManifestValidationWorker();
    void applyManifestValidateResult(const LanTransferManifest::ValidateResult &result);
    void sendManifestReady(const LanTransferManifest::ValidateResult &result);
    void sendTransferOffer();
    void handleTransferOffer(const QJsonObject &body);
    // Download (LanSessionDownload.cpp): the host's legacy request and the
    // client's acceptance of the host's offer.
    void handleDownloadRequest(const QJsonObject &body);
    void acceptDownloadOffer(const QJsonObject &body);
    void handleTransferAccept(const QJsonObject &body);
    void handleTransferReject(const QJsonObject &body);
    void handleTransferOutcomeQuery(const QJsonObject &body);
    void adoptRoleProgress(const TransferProgressState &role);
    void onPushRoleFinished(bool success, bool cancelled, const QString &message);

    bool m_manifestMode = false;
    bool m_manifestSendPaused = false;
    bool m_manifestDownload = false;
    bool m_manifestValidated = false;
    int m_manifestNextIndex = 0;
    int m_manifestChunksSent = 0;
    qint64 m_manifestBytesSent = 0;
    QString m_manifestShareId;
    QString m_manifestDirection;
    QList<TransferItem> m_manifestItems;
    bool m_busyShareMarked = false; // this session set the share's busy mark
    bool m_offerPending = false;
    QString m_ownExecutionId;
    QList<TransferFileOutcome> m_fileOutcomes;
    LanPushSender *m_pushSender = nullptr;
    LanPushReceiver *m_pushReceiver = nullptr;

    // Progress timing on the LAN clock.
    qint64 m_progressStartMs = 0;
    qint64 m_lastProgressMs = 0;
    qint64 m_lastProgressEmitMs = 0;
    qint64 m_speedSampleBytes = 0;
    qint64 m_speedSampleMs = 0;
    double m_smoothedSpeed = 0.0;
};

// The user text for a lost connection, by what the session was doing
// ("QObject" context).
QString lanDisconnectUserMessage(LanSessionKind kind, TransferSessionStatus status, TransferDirection direction);
