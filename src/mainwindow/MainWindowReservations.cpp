// Transfer reservations: the store, the rule repository and the reservation
// panel; reservations requested by the file panels; executing the list
// (planned by the execution manager, confirmed here file by file when rules
// decided the destinations) and the end of a planning run.
#include "mainwindow/MainWindow.h"

#include "dialogs/SortConfirmationDialog.h"
#include "distribution/SortOptions.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/ReservedEndpointTransferHandler.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferRecoveryState.h"
#include "panels/FilePanelManager.h"
#include "panels/TransferReservationPanel.h"
#include "platform/NativeStat.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "sortrules/SortRuleRepository.h"
#include "transfer/engine/TransferCommon.h"

#include <QDir>
#include <QMessageBox>
#include <QStatusBar>

namespace {
constexpr int kReservationBusyMs = 4000;
constexpr int kReservationAddedMs = 4000;
constexpr int kReservationAddedNoPanelMs = 3000;
constexpr int kReservationRefusalMs = 3000;
constexpr int kPlanFailedMs = 5000;

QString localEndpointText(const QString &path)
{
    return QStringLiteral("local:") + QDir::fromNativeSeparators(path);
}

// Whether anything is at the path, a dangling link included.
bool reservationSourceExists(const QString &path)
{
    return NativeStat::query(path, NativeStat::Type, false).ok;
}
} // namespace

TransferReservationPanel *MainWindow::reservationPanel() const
{
    return m_reservationPanel;
}

void MainWindow::setupTransferReservationFeature()
{
    // The store and the rule repository (loaded by its constructor) exist
    // from construction: a restored unfinished transfer needs a list to land in.
    connect(m_reservationStore, &TransferReservationStore::changed, this, &MainWindow::releaseRestoredJournalIfDone);

    TransferExecutionManager *manager = TransferExecutionManager::instance();
    connect(manager, &TransferExecutionManager::reservationPlanningFinished, this,
            &MainWindow::onReservationPlanningFinished);
    connect(manager, &TransferExecutionManager::planningRunningChanged, this,
            &MainWindow::onReservationPlanningStateChanged);

    if (m_panelManager) {
        connect(m_panelManager,
                qOverload<const QStringList &, const QString &, TransferOperation>(
                    &FilePanelManager::transferReservationRequested),
                this,
                qOverload<const QStringList &, const QString &, TransferOperation>(
                    &MainWindow::onTransferReservationRequested));
        connect(m_panelManager,
                qOverload<const TransferReservationItem &>(&FilePanelManager::transferReservationRequested), this,
                qOverload<const TransferReservationItem &>(&MainWindow::onTransferReservationRequested));
    }
}

void MainWindow::releaseRestoredJournalIfDone()
{
    if (!TransferRecoveryJournal::exists())
        return;
    const TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (manager->isPlanning() || manager->isRunning() || manager->isQueuedRunActive())
        return;
    if (!m_reservationStore)
        return;
    for (const TransferReservationItem &item : m_reservationStore->items()) {
        if (item.recoveredFromUnfinished)
            return;
    }
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    if (state.valid && state.restoredToReservation)
        TransferRecoveryJournal::clear();
}

void MainWindow::onReservationPlanningStateChanged(bool planning)
{
    if (m_reservationPanel && !(m_queueRunner && m_queueRunner->isRunning()))
        m_reservationPanel->setTransferRunning(planning || (m_transferUi && m_transferUi->isTransferRunning()));
    refreshActivityStatus();
}

void MainWindow::ensureReservationPanel()
{
    if (m_reservationPanel)
        return;
    m_reservationPanel = new TransferReservationPanel(m_reservationStore, m_ruleRepository, this);
    TransferReservationPanel *panel = m_reservationPanel;
    if (m_transferUi) {
        // A queued run keeps its execution view, locked, across its items'
        // own transfers; the run's end lifts it.
        connect(m_transferUi, &TransferUiController::reservationRunningChanged, panel, [this, panel](bool running) {
            if (!m_queueRunner || !m_queueRunner->isRunning())
                panel->setTransferRunning(running);
        });
        connect(m_transferUi, &TransferUiController::reservationPlanningStatusCleared, panel,
                [panel] { panel->setPlanningStatus(QString()); });
        connect(m_transferUi, &TransferUiController::reservationDetailRefreshRequested, panel,
                &TransferReservationPanel::refreshReservationDetail);
        panel->setTransferRunning(m_transferUi->isTransferRunning());
    }
    connect(panel, &TransferReservationPanel::executeRequested, this, &MainWindow::onExecuteTransferReservations);
    connect(panel, &TransferReservationPanel::logLineAppended, this, &MainWindow::appendApplicationLog);
    connect(panel, &TransferReservationPanel::emergencyStopRequested, this, &MainWindow::onReservationEmergencyStop);
    connect(panel, &TransferReservationPanel::dockToMainWindowRequested, this,
            &MainWindow::dockReservationPanelToMainWindow);
    connect(panel, &TransferReservationPanel::openSortRuleSettingsRequested, this,
            &MainWindow::onOpenSortRuleSettingsDialog);
    connect(panel, &TransferReservationPanel::openSubfolderDictionaryRequested, this,
            &MainWindow::onOpenSubfolderDictionaryDialog);
}

void MainWindow::setLanTransferUi(ReservedEndpointTransferHandler *controller)
{
    m_lanTransferUi = controller;
    if (m_queueRunner)
        m_queueRunner->setLanTransferUi(controller);
}

void MainWindow::onReservationEmergencyStop()
{
    TransferExecutionManager::instance()->requestEmergencyStop();
    if (m_lanTransferUi)
        m_lanTransferUi->cancelCurrent();
    if (m_queueRunner)
        m_queueRunner->cancel();
}

void MainWindow::onTransferReservationRequested(const QStringList &sourcePaths, const QString &destinationDir,
                                                TransferOperation operation)
{
    TransferReservationItem item;
    item.kind = ReservationKind::Transfer;
    item.sourcePaths = sourcePaths;
    item.destinationDir = destinationDir;
    item.operation = operation;
    item.conflictPolicy = loadLastOrDefaultTransferConflictPolicy();
    item.destinationEndpointId = localEndpointText(destinationDir);
    item.destinationDisplay = tr("このPC / %1").arg(QDir::toNativeSeparators(destinationDir));
    for (const QString &path : sourcePaths)
        item.sourceEndpointIds.append(localEndpointText(path));
    if (sourcePaths.size() == 1)
        item.sourceDisplay = tr("このPC / %1").arg(QDir::toNativeSeparators(sourcePaths.first()));
    else
        item.sourceDisplay = tr("このPC / %1 件").arg(sourcePaths.size());
    onTransferReservationRequested(item);
}

void MainWindow::onTransferReservationRequested(const TransferReservationItem &item)
{
    if (!m_reservationStore)
        return;
    if (isTransferBusy()) {
        statusBar()->showMessage(tr("転送の実行中は予約を追加できません。"), kReservationBusyMs);
        return;
    }
    m_reservationStore->addItem(item);
    if (m_reservationPanel) {
        m_reservationPanel->setPlanningStatus(QString());
        statusBar()->showMessage(tr("転送予約に追加しました。一覧のチェックで振り分けを有効にできます。"),
                                 kReservationAddedMs);
    } else {
        statusBar()->showMessage(tr("転送予約に追加しました。"), kReservationAddedNoPanelMs);
    }
    showTransferReservationPanel();
    refreshActivityStatus();
}

void MainWindow::onExecuteTransferReservations(TransferPostAction postAction)
{
    if (!m_reservationStore || m_reservationStore->items().isEmpty()) {
        statusBar()->showMessage(tr("実行する予約がありません。"), kReservationRefusalMs);
        return;
    }
    if (isTransferBusy()) {
        statusBar()->showMessage(tr("転送または準備が既に実行中です。"), kReservationRefusalMs);
        return;
    }
    ensureReservationPanel();
    const QList<TransferReservationItem> items = m_reservationStore->items();
    if (!m_queueRunner || !ReservationQueueRunner::needsLanDispatch(items)) {
        m_reservationPanel->setPlanningStatus(tr("転送計画中"));
        TransferExecutionManager::instance()->startReservationPlanning(items, m_ruleRepository, SortOptions(),
                                                                      postAction, m_reservationStore);
        return;
    }
    // One LAN endpoint anywhere sends the whole list, local items included,
    // through the queue runner, one item at a time under one journal.
    m_reservationPanel->beginExecution(items);
    m_reservationPanel->setPlanningStatus(tr("予約を実行中"));
    if (m_lanTransferUi)
        m_lanTransferUi->setDeferPostAction(true);
    m_queueRunner->start(items, postAction, m_ruleRepository, m_reservationStore, this);
    refreshActivityStatus();
}

void MainWindow::onReservationPlanningFinished(const TransferPlanner::Result &result,
                                               const QList<TransferReservationItem> &items,
                                               TransferPostAction postAction, TransferReservationStore *)
{
    // A queued run's local item: the plan is the runner's, started with no
    // post action of its own (the run's comes once, at its end).
    if (m_queueRunner && m_queueRunner->takeLocalPlan()) {
        if (!result.ok || result.tasks.isEmpty()) {
            m_queueRunner->onLocalPlanFailed(result.message);
            return;
        }
        if (finalizeReservationPlan(result, items, TransferPostAction::None))
            m_queueRunner->markLocalTransferStarted();
        else
            m_queueRunner->onLocalPlanAborted();
        return;
    }
    if (m_reservationPanel)
        m_reservationPanel->setPlanningStatus(result.stageText);
    if (result.ok && !result.tasks.isEmpty()) {
        if (!finalizeReservationPlan(result, items, postAction))
            TransferExecutionManager::instance()->discardPlannedRun();
        return;
    }
    if (m_reservationPanel)
        m_reservationPanel->setPlanningStatus(QString());
    statusBar()->showMessage(result.message.isEmpty() ? tr("転送を実行できませんでした。") : result.message,
                             kPlanFailedMs);
}

bool MainWindow::finalizeReservationPlan(const TransferPlanner::Result &result,
                                         const QList<TransferReservationItem> &items, TransferPostAction postAction)
{
    bool confirm = !items.isEmpty();
    bool anyRules = false;
    for (const TransferReservationItem &item : items) {
        if (item.autoWatchJob)
            confirm = false;
        anyRules = anyRules || item.applySortRules;
    }
    confirm = confirm && anyRules;

    QList<TransferTask> runList;
    if (!confirm) {
        runList = result.tasks;
    } else {
        QList<TransferTask> ruled;
        QList<TransferTask> unruled;
        for (const TransferTask &task : result.tasks)
            (task.ruleName.isEmpty() ? unruled : ruled).append(task);
        if (!ruled.isEmpty()) {
            SortConfirmationDialog dialog(ruled, this);
            if (dialog.exec() != QDialog::Accepted) {
                if (m_reservationPanel)
                    m_reservationPanel->setPlanningStatus(QString());
                return false;
            }
            const QString operationText = operationTypeFromTransferOperation(static_cast<int>(dialog.operation()));
            int deleted = 0;
            int failed = 0;
            for (const SortConfirmationItem &row : dialog.items()) {
                if (row.action == SortConfirmationItem::Delete) {
                    const QString native = QDir::toNativeSeparators(row.task.sourcePath);
                    // A link is removed as a link: its target is never touched.
                    const bool gone = !reservationSourceExists(row.task.sourcePath)
                                      || TransferCommon::deletePath(row.task.sourcePath);
                    if (gone) {
                        ++deleted;
                        appendApplicationLog(tr("削除しました: %1").arg(native));
                    } else {
                        ++failed;
                        appendApplicationLog(tr("削除に失敗しました: %1").arg(native));
                    }
                } else if (row.action == SortConfirmationItem::Execute) {
                    TransferTask task = row.task;
                    task.operationType = operationText;
                    runList.append(task);
                }
            }
            if (failed > 0) {
                QMessageBox::warning(this, tr("ファイル削除"),
                                     tr("一部のファイル削除に失敗しました。詳細はログを確認してください。\n成功: %1件, 失敗: %2件")
                                         .arg(deleted)
                                         .arg(failed));
            } else if (deleted > 0) {
                statusBar()->showMessage(tr("%1件のファイルを削除しました。").arg(deleted), kReservationRefusalMs);
            }
        }
        runList += unruled;
    }

    // A start the controller refuses counts as nothing started.
    if (!runList.isEmpty() && runPlannedTransferTasks(runList, postAction, true))
        return true;
    if (m_reservationPanel)
        m_reservationPanel->setPlanningStatus(QString());
    if (runList.isEmpty())
        statusBar()->showMessage(tr("実行するタスクがありません。"), kReservationRefusalMs);
    return false;
}
