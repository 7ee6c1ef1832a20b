#pragma once

#include "lan/protocol/TransferProgressState.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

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

private:
    LanTransferManager();
    bool m_shutDown = false;
};
