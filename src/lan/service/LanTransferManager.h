#pragma once

#include "lan/protocol/LanIncomingOffer.h"
#include "lan/protocol/LanPairingPrompt.h"
#include "lan/protocol/LanPeerInfo.h"
#include "lan/protocol/TransferDuplicatePolicy.h"
#include "lan/protocol/TransferProgressState.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

class LanPeerConnector;

// GUI-side entry to the LAN worker: requests go out by device id and their
// answers come back as signals on the GUI thread.
//
// This build has no LAN worker yet, so no device is ever connected: every
// file-operation request is answered (after the call has returned) as
// "disconnected", never dropped, so callers waiting for a request id always
// hear back, and every browse session ends at once as offline.
class LanTransferManager : public QObject
{
    Q_OBJECT
public:
    static LanTransferManager *instance();

    // Sends the file operation `op` with its JSON payload to the device's
    // browse session. The answer arrives as fsOpFinished with the payload's
    // "requestId".
    void requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload);

    // Takes the LAN settings anew after the settings dialog stored them:
    // announces the enabled setting. There is no server in this build, so
    // nothing is stopped or started and nothing ever listens.
    void applySettingsAndRestart();
    // The LAN switch ("network/lanTransferEnabled", or forced on by the
    // command line).
    bool isEnabled() const;
    // No server exists in this build, so nothing ever listens.
    bool isListening() const { return false; }
    quint16 listenPort() const { return 0; }
    // Starts (or reuses) the browse connection to the device. Without a LAN
    // worker the device is reported offline at once ("オフライン").
    void openBrowseSession(const QString &deviceId);
    // Forgets the device's browse state and closes its browse connection.
    void closeBrowseSession(const QString &deviceId);
    // Stops the LAN worker and waits for it (at most 3000 ms) before the
    // application ends. Without a worker there is nothing to wait for.
    void shutdown();
    bool isShutDown() const { return m_shutDown; }
    // No LAN transfer runs without a worker.
    bool isTransferBusy() const { return false; }

    // ---- peers, pairing and probes ----
    // The network half of peer connections (not owned; null: none, as in
    // this build until the LAN worker exists). Without one, pairings and
    // probes cannot start: a connection test answers that there is no
    // address to reach, a pairing request is only logged.
    void setPeerConnector(LanPeerConnector *connector) { m_connector = connector; }
    LanPeerConnector *peerConnector() const { return m_connector; }

    // Puts one line of the caller's own into the LAN log (trimmed; blank
    // lines are dropped).
    void appendUserLog(const QString &text);
    // Stores the user's edit of a known peer and announces it. Choosing
    // "trusted for this run only" takes the peer out of the peer file.
    void updatePeer(const LanPeerInfo &peer);
    // Starts a pairing with host:port (host trimmed).
    void connectAndPair(const QString &host, quint16 port);
    // Probes the peer at its stored address; answered by
    // connectionTestFinished.
    void testConnection(const QString &deviceId);
    // A search answer named a paired device at another address. The address
    // is only a candidate: it is probed with the device's stored secret and
    // becomes the stored address only when the probe authenticated as that
    // device. Nothing a stranger sends can move a trusted peer elsewhere.
    void probeCandidateAddress(const QString &deviceId, const QString &host, quint16 port);
    // Forgets the peer: browse session, registry entry and secret.
    void removePeer(const QString &deviceId);
    void removeAllPeers();
    // The user's answers to a pairing prompt and to an incoming offer.
    void completePairing(const QString &connectionId, bool accepted, bool persistentTrust);
    void respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                        TransferDuplicatePolicy policy, bool verifyHash);

    // Answers of the connector (GUI thread).
    void reportProbeFinished(const QString &deviceId, bool success, const QString &detail);
    void reportPairingFinished(bool success, const QString &message, const LanPeerInfo &peer);

signals:
    void enabledChanged(bool enabled);
    // A known peer was added, changed or removed, or its availability changed.
    void peersChanged();
    void serverStateChanged(bool listening, quint16 port, const QString &error);
    // Every request handed to requestFsOp, before it is sent.
    void fsOpRequested(const QString &deviceId, const QString &op, const QJsonObject &payload);
    void fsOpFinished(const LanFsOpResult &result);
    // "connecting", "authenticating", "authenticated".
    void browsePhaseChanged(const QString &deviceId, const QString &phase);
    void browseReady(const QString &deviceId);
    // The reason is a user text and may be empty.
    void browseDisconnected(const QString &deviceId, const QString &reason);
    void remoteOpProgress(const TransferProgressState &state);
    // Progress and the end of a LAN send, receive or remote operation. The
    // stand-in never emits them; the marquee and tests listen already.
    void progressUpdated(const TransferProgressState &state);
    void transferFinished(bool ok, bool cancelled, const QString &message, const TransferProgressState &state);
    // A pairing waits for the user's decision (answered with completePairing).
    void pairingPrompt(const LanPairingPrompt &prompt);
    void pairingFinished(bool success, const QString &message, const LanPeerInfo &peer);
    // A peer offers files (answered with respondToOffer).
    void incomingOffer(const LanIncomingOffer &offer);
    void probeFinished(const QString &deviceId, bool success, const QString &detail);
    void connectionTestFinished(const QString &deviceId, bool success, const QString &message);
    // A probed candidate address became (or did not become) the peer's
    // stored address.
    void candidateAddressChecked(const QString &deviceId, const QString &host, quint16 port, bool accepted);
    void logLine(const QString &line);

private:
    LanTransferManager();
    void startProbe(const QString &deviceId, const QString &host, quint16 port);

    bool m_shutDown = false;
    LanPeerConnector *m_connector = nullptr;
    QSet<QString> m_probingPeers;
    QString m_pendingTestDeviceId;
    // Device id -> the search answer's address and port under probe.
    QHash<QString, QPair<QString, quint16>> m_candidateAddresses;
};
