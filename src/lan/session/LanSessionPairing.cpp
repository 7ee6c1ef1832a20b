#include "lan/session/LanSession.h"

#include "lan/protocol/LanConnection.h"

// The pairing signals that the session core already raises; the pairing
// exchange itself (codes, commitments, the two-step commit) lives here too.

void LanSession::emitTrustMismatch(const QString &reason)
{
    emit trustMismatch(m_remoteDevice.deviceId, m_remoteDevice.deviceName,
                       m_connection ? m_connection->peerAddress() : QString(),
                       m_connection ? m_connection->peerPort() : quint16(0), reason);
}

void LanSession::emitPairingFinished(bool success, const QString &message, const LanPeerInfo &peer)
{
    if (m_pairingFinishedEmitted)
        return;
    m_pairingFinishedEmitted = true;
    emit pairingFinished(success, message, peer);
}

void LanSession::abortUncommittedPairing()
{
    if (!m_pairingCommitted && !m_awaitingCommitOk && m_trustStoredLocally)
        forgetUncommittedTrust();
    releasePairingSession();
}

void LanSession::releasePairingSession()
{
    m_pairingSlotHeld = false;
}
