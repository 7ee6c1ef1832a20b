#pragma once

#include "lan/protocol/LanTransferOutcomeRecord.h"

#include <QString>

// Remembers for one day, in memory only, how each LAN push transfer of this
// run ended, so a peer can ask afterwards whether a transfer counted. Keyed
// by the trimmed request id ("r:") and the trimmed execution id ("e:"); a
// record with both ids is kept under both. Records older than 24 hours on the
// LAN clock are pruned whenever the store is used. Safe on any thread.
class LanTransferOutcomeStore
{
public:
    static constexpr qint64 RetentionMs = 86400000;

    static void record(const LanTransferOutcomeRecord &record);
    static LanTransferOutcomeRecord lookup(const QString &requestId, const QString &executionId);
    static QString statusId(LanTransferOutcomeStatus status);
    static LanTransferOutcomeStatus statusFromId(const QString &id);
};
