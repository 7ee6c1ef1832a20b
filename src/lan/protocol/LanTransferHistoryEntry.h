#pragma once

#include "transfer/TransferProgressState.h"

#include <QDateTime>
#include <QString>

// One finished LAN job as the transfer history keeps it.
struct LanTransferHistoryEntry
{
    QDateTime timestamp;
    QString peerDeviceId;
    QString peerName;
    TransferDirection direction = TransferDirection::None;
    qint32 itemCount = 0;
    qint32 completedFiles = 0;
    qint32 skippedFiles = 0;
    qint64 bytes = 0;
    qint64 skippedExpectedBytes = 0;
    bool success = false;
    QString sampleName;
    QString outcomeReason;
};
