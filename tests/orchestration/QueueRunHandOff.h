#pragma once

// The main window's part in a queued run, for tests that run the queue
// runner without the main window: every reservation plan the execution
// manager reports is offered to the runner first; a runnable plan of the
// runner's item starts with the post action none, as the main window's
// confirmation would start it.

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferReservationStore.h"

#include <QObject>

namespace {

struct QueueRunHandOff
{
    int ownPlans = 0; // plans that were not the runner's

    QMetaObject::Connection connect(ReservationQueueRunner *runner, TransferUiController *ui, QObject *context)
    {
        return QObject::connect(
            TransferExecutionManager::instance(), &TransferExecutionManager::reservationPlanningFinished, context,
            [this, runner, ui](const TransferPlanner::Result &result, const QList<TransferReservationItem> &,
                               TransferPostAction, TransferReservationStore *store) {
                if (!runner->takeLocalPlan()) {
                    ++ownPlans;
                    return;
                }
                if (!result.ok || result.tasks.isEmpty()) {
                    runner->onLocalPlanFailed(result.message);
                    return;
                }
                if (ui->startTransfer(result.tasks, TransferPostAction::None, store, true))
                    runner->markLocalTransferStarted();
                else
                    runner->onLocalPlanAborted();
            });
    }
};

} // namespace
