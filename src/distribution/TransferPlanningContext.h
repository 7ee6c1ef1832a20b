#pragma once

#include "transfer/TransferPlanningProgress.h"

#include <QtGlobal>

#include <atomic>
#include <functional>

// Control block a caller hands to a planner: a cancel flag set from another
// thread and a throttled progress callback run on the planning thread.
struct TransferPlanningContext
{
    std::atomic_bool *cancelFlag = nullptr;
    std::function<void(const TransferPlanningProgress &)> progressCallback;
    int minIntervalMs = 150;
    qint64 lastReportMs = 0;

    bool isCancelled() const { return cancelFlag && cancelFlag->load(std::memory_order_relaxed); }

    // Passes the report on when the throttle allows it: the first report, a
    // final one (current >= total > 0), or minIntervalMs after the last.
    // Answers whether the callback ran.
    bool report(const TransferPlanningProgress &progress);

    // Whether report() would pass a report for this position on now, so a
    // caller builds one only when it goes out.
    bool wantsReport(qint64 current, qint64 total) const;
};
