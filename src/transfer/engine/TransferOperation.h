#pragma once

// Whether a transfer copies or moves. Stored and sent as "copy" / "move".
enum class TransferOperation : int {
    Copy = 0,
    Move = 1,
};
