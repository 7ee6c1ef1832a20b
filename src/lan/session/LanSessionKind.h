#pragma once

// What one LAN session does on its connection.
enum class LanSessionKind : int {
    Incoming = 0,         // host side of an accepted connection
    OutgoingPair = 1,     // pairs this PC with a peer, then closes
    OutgoingTransfer = 2, // pushes a transfer request to a peer
    OutgoingBrowse = 3,   // long-lived link for browsing and remote operations
    OutgoingDownload = 4, // asks a peer to send items back to this PC
    OutgoingProbe = 5,    // checks that a peer is reachable and trusts this PC
};
