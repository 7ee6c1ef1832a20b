#pragma once

// Runtime state of a known peer; never written to the peer file.
enum class LanPeerAvailability : int {
    Paired = 0,        // paired, not yet determined (initial)
    Ready = 1,         // connected
    Lost = 2,          // disconnected
    RepairNeeded = 3,  // pairing has to be redone
    Connecting = 4,
    Reconnecting = 5,
    ProbeFailed = 6,   // connection failed
};
