#pragma once

#include <QtGlobal>

// How a LAN push transfer ended, as the outcome store keeps it.
enum class LanTransferOutcomeStatus : qint32 {
    Unknown = 0,
    Success = 1,
    Failed = 2,
    CompleteSent = 3,
};
