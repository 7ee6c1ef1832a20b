#pragma once

// Reachability of a known peer in this run; kept in memory only, never
// written to the peer file. Readers count a peer as online only at Ready.
enum class LanPeerAvailability : int {
    Paired = 0,        // not determined yet (every peer after loading or creation)
    Ready = 1,         // a connection to the peer is up
    Lost = 2,          // connection lost
    RepairNeeded = 3,  // the peer no longer accepts this PC's pairing
    Connecting = 4,
    Reconnecting = 5,
    ProbeFailed = 6,   // connection attempt failed
};
