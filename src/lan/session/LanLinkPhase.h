#pragma once

// State of a session's link, as the browse side of the LAN worker sees it.
enum class LanLinkPhase : int {
    None = 0,
    Connecting = 1,
    Authenticating = 2,
    Ready = 3,
    Closed = 4,
    Failed = 5,
};
