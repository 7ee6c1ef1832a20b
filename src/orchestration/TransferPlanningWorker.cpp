#include "orchestration/TransferPlanningWorker.h"

#include "distribution/TransferPlanningContext.h"
#include "orchestration/ShareThreadWatches.h"

#include <QString>
#include <QStringList>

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
    // The plan looks at the sources and the destination itself, on this
    // thread: each of its calls into a share that returns tells the guard
    // the share answers, as a copy's calls do. Unheard, a slow share that
    // answers every call would count as silent to the watch and the
    // panels meanwhile.
    ShareThreadWatches watching;
    for (const TransferReservationItem &item : std::as_const(m_reservations)) {
        for (const QString &path : item.sourcePaths + QStringList{item.destinationDir})
            watching.watchShareOf(path);
    }
    const TransferPlanner::Result result = TransferPlanner::planReservations(m_reservations, m_rules, m_options, &context);
    emit finished(result);
}
