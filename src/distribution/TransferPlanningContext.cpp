#include "distribution/TransferPlanningContext.h"

#include <QDateTime>

bool TransferPlanningContext::wantsReport(qint64 current, qint64 total) const
{
    if (!progressCallback)
        return false;
    if ((total > 0 && current >= total) || lastReportMs <= 0)
        return true;
    return QDateTime::currentMSecsSinceEpoch() - lastReportMs >= minIntervalMs;
}

bool TransferPlanningContext::report(const TransferPlanningProgress &progress)
{
    if (!progressCallback)
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool final = progress.total > 0 && progress.current >= progress.total;
    if (!final && lastReportMs > 0 && now - lastReportMs < minIntervalMs)
        return false;
    lastReportMs = now;
    progressCallback(progress);
    return true;
}
