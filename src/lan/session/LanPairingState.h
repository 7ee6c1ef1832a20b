#pragma once

#include <QMetaType>
#include <QString>

// The pairing phase of one session; the names are also the texts of the
// state log line.
enum class LanPairingState : qint32 {
    Idle = 0,
    PairRequestSent = 1,   // client: commitment sent, waiting for the challenge
    ChallengeReceived = 2, // both keys and nonces known; the code is shown
    LocalAccepted = 3,     // the local user accepted, the other side not yet
    RemoteAccepted = 4,    // host: the client's acceptance has arrived
    SecretPending = 5,     // host: result sent; client: result checked, being stored
    CommitWaiting = 6,     // client: stored, PairCommitAck sent
    Committed = 7,
    Failed = 8,
};

QString lanPairingStateName(LanPairingState state);

Q_DECLARE_METATYPE(LanPairingState)
