#pragma once

#include <QString>

// What a LAN transfer does as a whole.
enum class TransferRequestOperation : int {
    Copy = 0,
    Sync = 1,
    Mirror = 2,
};

QString transferRequestOperationId(TransferRequestOperation operation);
// Exactly "sync" or "mirror"; every other text gives Copy.
TransferRequestOperation transferRequestOperationFromId(const QString &id);
