#include "orchestration/TransferPlanningWorker.h"

#include "distribution/TransferPlanningContext.h"

TransferPlanningWorker::TransferPlanningWorker(QObject *parent)
    : QObject(parent)
{
}

void TransferPlanningWorker::setReservationPlanning(const QList<TransferReservationItem> &items,
                                                    const QList<TransferPlanner::ItemRules> &rules,
                                                    const SortOptions &options)
{
    m_reservations = items;
    m_rules = rules;
    m_options = options;
}

void TransferPlanningWorker::setCancelFlag(std::atomic<bool> *flag)
{
    m_cancelFlag = flag;
}

void TransferPlanningWorker::run()
{
    // The planner's and the engine's reports share this one context, so
    // together they are throttled to one per interval (final reports pass).
    TransferPlanningContext context;
    context.cancelFlag = m_cancelFlag;
    context.progressCallback = [this](const TransferPlanningProgress &progress) { emit progressUpdated(progress); };
    context.minIntervalMs = kReportIntervalMs;
    context.lastReportMs = 0;
    const TransferPlanner::Result result = TransferPlanner::planReservations(m_reservations, m_rules, m_options, &context);
    emit finished(result);
}
