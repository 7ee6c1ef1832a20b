#pragma once

#include "lan/protocol/TransferDuplicatePolicy.h"

#include <QString>

// The network half that LanTransferManager hands peer connections to: the
// LAN worker once it exists, a fake in tests. Calls come from the GUI thread
// and return at once; answers go back through the manager's report
// functions (reportProbeFinished, reportPairingFinished) and its
// pairingPrompt and incomingOffer signals.
class LanPeerConnector
{
public:
    virtual ~LanPeerConnector() = default;
    // Connects to host:port and runs a pairing; the user compares the code
    // (pairingPrompt) and the end is reported through reportPairingFinished.
    virtual void connectForPair(const QString &host, quint16 port) = 0;
    // Connects to host:port and authenticates with the stored secret of
    // `deviceId`; success only when the other side proved to be that device.
    virtual void connectForProbe(const QString &deviceId, const QString &host, quint16 port) = 0;
    virtual void completePairing(const QString &connectionId, bool accepted, bool persistentTrust) = 0;
    virtual void respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                                TransferDuplicatePolicy policy, bool verifyHash) = 0;
};
