#pragma once

#include "lan/protocol/LanTransferOutcomeStatus.h"

#include <QString>
#include <QtGlobal>

// One remembered end of a LAN push transfer. `recordedAtMs` and `found` are
// set by the store; `found` is false only in the empty record of a lookup
// that matched nothing.
struct LanTransferOutcomeRecord
{
    QString requestId;
    QString executionId;
    LanTransferOutcomeStatus status = LanTransferOutcomeStatus::Unknown;
    qint64 recordedAtMs = 0;
    qint32 filesTransferred = 0;
    qint32 filesSkipped = 0;
    bool found = false;
};
