#pragma once

#include "distribution/SortOptions.h"
#include "transfer/TransferPlanningProgress.h"
#include "orchestration/TransferPlanner.h"
#include "reservations/TransferReservationItem.h"

#include <QList>
#include <QObject>

#include <atomic>

// Carries one reservation-planning run onto the planning thread: plans the
// items with rules already resolved on the GUI thread, forwards the
// planner's throttled reports and hands the result back. One worker, one run.
class TransferPlanningWorker : public QObject
{
    Q_OBJECT
public:
    explicit TransferPlanningWorker(QObject *parent = nullptr);

    // Called before the thread starts. rules: one entry per item
    // (TransferPlanner::resolveItemRules on the GUI thread).
    void setReservationPlanning(const QList<TransferReservationItem> &items,
                                const QList<TransferPlanner::ItemRules> &rules, const SortOptions &options);
    // Not owned; must outlive the run. Null: the run cannot be cancelled.
    void setCancelFlag(std::atomic<bool> *flag);

    static constexpr int kReportIntervalMs = 150;

public slots:
    void run();

signals:
    void progressUpdated(const TransferPlanningProgress &progress);
    void finished(const TransferPlanner::Result &result);

private:
    QList<TransferReservationItem> m_reservations;
    QList<TransferPlanner::ItemRules> m_rules;
    SortOptions m_options;
    std::atomic<bool> *m_cancelFlag = nullptr;
};
