#pragma once

// The progress window's part in a LAN job.
enum class TransferWindowRole : int {
    Unset = 0,    // a local job
    Sender = 1,   // this PC started the job
    Receiver = 2, // the peer started it; this PC may not choose the post action
};
