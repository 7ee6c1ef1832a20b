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
#include "lan/protocol/TransferProgressState.h"
#include "lan/protocol/TransferRequest.h"
#include "lan/session/LanLinkPhase.h"
#include "lan/session/LanSessionKind.h"
#include "lan/session/LanTransferManifest.h"
#include "lan/protocol/TransferFileOutcome.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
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
    void dropLiveLinkState(LanLinkPhase phase);
    void applyAuthenticatedWatchdog();
    bool shouldDeferDestruction() const;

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

    // Pairing signals (pairing).
    void emitTrustMismatch(const QString &reason);
    void emitPairingFinished(bool success, const QString &message, const LanPeerInfo &peer);
    void abortUncommittedPairing();
    void releasePairingSession();

    // Reporting (progress and reporting).
    void emitProgress();
    void emitRemoteActivity(LanActivityType type, LanActivityPhase phase, const QString &shareId,
                            const QString &relativePath, int totalCount, qint64 bytes, const QString &requestId,
                            const QString &errorMessage, const QString &detail, int doneCount);
    void recordOutcome(LanTransferOutcomeStatus status);
    void logLan(const QString &event, const QString &detail);
    void logSessionEvent(const QString &event) const;
    QString peerLabel() const;

    QPointer<LanConnection> m_connection;
    const LanSessionKind m_kind;
    RemoteDevice m_remoteDevice;
    bool m_helloSeen = false;
    bool m_authenticated = false;
    bool m_browseReady = false;
    bool m_disconnectSeen = false;
    LanLinkPhase m_linkPhase = LanLinkPhase::None;

    // Pairing state.
    bool m_trustStoredLocally = false;
    bool m_awaitingCommitOk = false;
    bool m_pairingCommitted = false;
    bool m_pairingFinishedEmitted = false;
    bool m_pairingSlotHeld = false;
    QTimer *m_pairingTimer = nullptr;
    QByteArray m_sharedSecret;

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
