#pragma once

// What happens after a transfer run ends. Stored as "none", "sleep",
// "shutdown", "exitApp", "closeWindow".
enum class TransferPostAction : int {
    None = 0,
    Sleep = 1,
    Shutdown = 2,
    ExitApp = 3,
    CloseWindow = 4,
};
