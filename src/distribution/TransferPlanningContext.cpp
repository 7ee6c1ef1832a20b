#include "distribution/TransferPlanningContext.h"

#include <QDateTime>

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
