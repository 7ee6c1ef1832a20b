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
#include "transfer/engine/LanFsOpResult.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>

class LanDiscoveryService;
class LanPeerConnector;
class LanNetworkWorker;
class QThread;
class QTimer;


// The peer's display name trimmed, else its device id.
QString lanPeerDisplayName(const LanPeerInfo &peer);

// The GUI-thread face of the LAN service: owns the LAN thread with its
// worker and the discovery service, forwards every request to the worker as a
// queued invocation and re-emits every answer on the GUI thread. It also keeps
// the runtime state of each paired peer and brings trusted peers back on its
// own after a network break.
//
// A request made before `initialize` or after `shutdown` is never dropped:
// file operations, deletes, listings and enumerations are answered as
// "disconnected" from the event loop, so callers waiting for a request id
// always hear back. Browse sessions are shared per device and counted by
// holder: the session closes when its last holder lets go (or is destroyed),
// so one panel closing never cuts off another user of the same peer.
class LanTransferManager : public QObject
{
    Q_OBJECT
public:
    static LanTransferManager *instance();
    ~LanTransferManager() override;

    // Starts the LAN service (thread, worker, server, auto-connect). A second
    // call while the worker is alive only re-reads the peers and shares and
    // re-applies the settings.
    void initialize();
    // Takes the LAN settings anew: discovery, and the server started or
    // stopped.
    void applySettingsAndRestart();
    // Stops everything and ends the LAN thread within 3000 ms. Twice is harmless.
    void shutdown();
    bool isShutDown() const { return m_shutDown; }
    bool isInitialized() const { return !m_worker.isNull(); }

    bool isEnabled() const;
    bool isListening() const { return m_listening; }
    quint16 listenPort() const { return m_listenPort; }
    QString serverError() const { return m_serverError; }
    bool isTransferBusy() const { return m_transferBusy; }
    TransferProgressState currentProgress() const { return m_currentProgress; }
    QList<LanPeerInfo> trustedPeers() const;
    QList<TransferFileOutcome> lastFileOutcomes() const { return m_lastFileOutcomes; }

    bool submitTransferRequestToAddress(const TransferRequest &request, const QString &host, quint16 port);
    bool submitTransferRequest(const TransferRequest &request, const QString &deviceId);
    bool submitDownloadRequest(const TransferRequest &request, const QString &deviceId);

    void requestShareList(const QString &deviceId, const QString &requestId);
    void requestDirectoryList(const QString &deviceId, const QString &requestId, const QString &shareId,
                              const QString &relativePath);
    void requestDelete(const QString &deviceId, const QString &requestId, const QString &shareId,
                       const QString &relativePath);
    // Sends the file operation `op` with its JSON payload to the device's
    // browse session. The answer arrives as fsOpFinished with the payload's
    // "requestId".
    void requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload);
    void requestEnumerateFiles(const QString &deviceId, const QJsonObject &payload);
    void cancelCurrent();
    void completePairing(const QString &connectionId, bool accepted, bool persistentTrust);
    void respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                        TransferDuplicatePolicy policy, bool verifyHash);
    void provideConflictDecision(const QString &connectionId, const QString &decision,
                                 const QString &renamedRelativePath);
    void appendUserLog(const QString &text);

    // Peers.
    void updatePeer(const LanPeerInfo &peer);
    void setPeerAutoConnect(const QString &deviceId, bool enabled);
    void connectAndPair(const QString &host, quint16 port);
    // Opens (or re-announces) the device's browse session. With a holder the
    // holder is counted (once per device) until it closes or is destroyed.
    void openBrowseSession(const QString &deviceId);
    void openBrowseSession(const QString &deviceId, QObject *holder);
    // Lets go of the device's browse session; it closes when no holder is
    // left. Without a holder it closes only when nobody holds it.
    void closeBrowseSession(const QString &deviceId);
    void closeBrowseSession(const QString &deviceId, QObject *holder);
    int browseHolderCount(const QString &deviceId) const;
    void scheduleProbe(const QString &deviceId, int delayMs);
    void testConnection(const QString &deviceId);
    // Closes the device's browse session whoever holds it and forgets the
    // peer with its secret.
    void removePeer(const QString &deviceId);
    void removeAllPeers();

    // A search answer for a paired device is only a candidate address: it is
    // probed with that device's stored secret and stored only when the probe
    // proves it is that device (candidateAddressChecked tells the result).
    void probeCandidateAddress(const QString &deviceId, const QString &host, quint16 port);

    // Test seam: a fake network half for pairings, probes and offers in
    // place of the LAN worker; its answers come back through the report
    // functions. Null: the worker.
    void setPeerConnector(LanPeerConnector *connector) { m_connector = connector; }
    LanPeerConnector *peerConnector() const { return m_connector; }
    void reportProbeFinished(const QString &deviceId, bool success, const QString &detail);
    void reportPairingFinished(bool success, const QString &message, const LanPeerInfo &peer);

    // Tests: the auto-connect tick at once, and the LAN thread.
    void runAutoConnectTickForTesting() { tickAutoConnect(); }
    QThread *lanThreadForTesting() const { return m_thread; }
    LanNetworkWorker *workerForTesting() const;
    void stopAutoConnectTimerForTesting();
    qint64 nextAutoConnectAtMs(const QString &deviceId) const { return m_nextAutoConnectAtMs.value(deviceId, 0); }

signals:
    void enabledChanged(bool enabled);
    void serverStateChanged(bool listening, quint16 port, const QString &error);
    // A known peer was added, changed or removed, or its availability changed.
    void peersChanged();
    void pairingPrompt(const LanPairingPrompt &prompt);
    // The prompt of that connection can no longer be answered: its pairing
    // or its connection ended first.
    void pairingPromptEnded(const QString &connectionId);
    void pairingFinished(bool success, const QString &message, const LanPeerInfo &peer);
    void rePairingNeeded(const QString &deviceId, const QString &peerName, const QString &host, quint16 port,
                         const QString &reason);
    void browseReady(const QString &deviceId);
    // The reason is a user text and may be empty.
    void browseDisconnected(const QString &deviceId, const QString &reason);
    // "connecting", "authenticating", "authenticated", "ready".
    void browsePhaseChanged(const QString &deviceId, const QString &phase);
    void probeFinished(const QString &deviceId, bool success, const QString &detail);
    void connectionTestFinished(const QString &deviceId, bool success, const QString &message);
    void shareListReceived(const LanShareListResult &result);
    void directoryListReceived(const LanDirectoryListResult &result);
    void deleteFinished(const LanDeleteResult &result);
    void fsOpFinished(const LanFsOpResult &result);
    void enumerateFilesReceived(const LanEnumerateFilesResult &result);
    void remoteOpProgress(const TransferProgressState &state);
    void incomingOffer(const LanIncomingOffer &offer);
    void conflictAskNeeded(const QString &connectionId, const QString &relativePath, const QString &destinationPath);
    void progressUpdated(const TransferProgressState &state);
    void transferFinished(bool ok, bool cancelled, const QString &message, const TransferProgressState &state);
    void securityEvent(const QString &eventName, const QString &detail);
    void logLine(const QString &line);
    void candidateAddressChecked(const QString &deviceId, const QString &host, quint16 port, bool accepted);
    void remoteActivity(const LanRemoteActivity &activity);
    // Every request handed to requestFsOp, before it is sent.
    void fsOpRequested(const QString &deviceId, const QString &op, const QJsonObject &payload);

private:
    LanTransferManager();

    void connectWorker();
    void onTransferProgress(const TransferProgressState &state);
    void onRemoteOpProgress(const TransferProgressState &state);
    void onTransferFinished(bool success, bool cancelled, const QString &message, const TransferProgressState &state,
                           const QList<TransferFileOutcome> &outcomes);
    void clearPeerState();
    void endLanThread();

    // Peer connectivity (LanTransferManagerPeers.cpp).
    void tickAutoConnect();
    void startProbe(const QString &deviceId);
    int takeAutoConnectDelayMs(const QString &deviceId);
    void noteReconnectRequested(const QString &deviceId);
    void onPairingFinished(bool success, const QString &message, const LanPeerInfo &peer);
    void handleTrustMismatch(const QString &deviceId, const QString &peerName, const QString &host, quint16 port,
                             const QString &reason);
    void onBrowseReady(const QString &deviceId);
    void onBrowseDisconnected(const QString &deviceId, const QString &message);
    void onProbeFinished(const QString &deviceId, bool success, const QString &detail);
    void closeBrowseSteps(const QString &deviceId);
    void releaseHolder(QObject *holder);

    static bool isTransferDirection(const TransferProgressState &state);
    static bool statusCountsAsBusy(const TransferProgressState &state);

    QThread *m_thread = nullptr;
    QPointer<LanNetworkWorker> m_worker;
    LanDiscoveryService *m_discovery = nullptr;
    QTimer *m_autoConnectTimer = nullptr;
    bool m_listening = false;
    quint16 m_listenPort = 0;
    QString m_serverError;
    bool m_transferBusy = false;
    TransferProgressState m_currentProgress;
    QList<TransferFileOutcome> m_lastFileOutcomes;
    bool m_shutDown = false;

    QSet<QString> m_connectedPeers;
    QSet<QString> m_connectingPeers;
    QSet<QString> m_probingPeers;
    QSet<QString> m_reconnectPeers;
    QHash<QString, int> m_autoConnectDelayMs;
    QHash<QString, qint64> m_nextAutoConnectAtMs;
    QString m_pendingTestDeviceId;
    QHash<QString, QPair<QString, quint16>> m_candidateAddresses;
    LanPeerConnector *m_connector = nullptr;

    QHash<QString, QSet<QObject *>> m_browseHolders;
    QHash<QObject *, QMetaObject::Connection> m_holderWatches;
};
