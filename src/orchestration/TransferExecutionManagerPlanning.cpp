// The planning run of TransferExecutionManager: a reservation list planned
// into tasks on a worker thread, its progress, and the plan's hand-over.
#include "orchestration/TransferExecutionManager.h"

#include "orchestration/TransferExecutionManagerInternal.h"
#include "orchestration/TransferPlanningWorker.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "platform/PathText.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"

#include <QThread>
#include <QtDebug>

#include <algorithm>

namespace {

std::function<void()> g_planningThreadEndHook;

} // namespace

void TransferExecutionManager::setPlanningThreadEndHookForTesting(std::function<void()> hook)
{
    g_planningThreadEndHook = std::move(hook);
}

void TransferExecutionManager::startReservationPlanning(const QList<TransferReservationItem> &items,
                                                        SortRuleRepository *repository, const SortOptions &options,
                                                        TransferPostAction postAction,
                                                        TransferReservationStore *store)
{
    if (items.isEmpty() || m_planningRunning || m_transferRunning || m_shuttingDown) {
        emit reservationPlanningFinished(TransferPlanner::Result(), items, postAction, store);
        return;
    }
    m_planningItems = items;
    m_executedItems = items;
    m_planningRepository = repository;
    m_planningOptions = options;
    m_planningPostAction = postAction;
    m_planningStore = store;
    m_lastFileOutcomes.clear();

    m_planningCancelRequested.store(false);
    m_planningRunning = true;
    m_autoShowNoticeLogged = false;
    m_autoShowKind = classifyReservationProgressAutoShow(items);
    emit planningRunningChanged(true);

    // The rules are read here, on the thread that owns the repository; the
    // planning thread gets values only.
    const QList<TransferPlanner::ItemRules> rules = TransferPlanner::resolveItemRules(items, repository);

    if (m_queuedRunActive) {
        // A leftover journal of another run (the queue run could not write
        // its own) is not this run's to update.
        if (queuedJournalIsCurrent())
            TransferRecoveryJournal::updatePhase(QStringLiteral("enumerating"));
    } else if (!beginOwnJournal(items, rules)) {
        qWarning().noquote() << "[Recovery] failed to create execution journal";
        emit logMessage(QStringLiteral("[Recovery] failed to create execution journal"));
        const bool goOn = items.first().autoWatchJob || (m_journalFailureQuestion && m_journalFailureQuestion());
        if (!goOn) {
            m_planningRunning = false;
            m_executedItems.clear();
            m_planningItems.clear();
            m_planningRepository = nullptr;
            m_planningStore = nullptr;
            emit planningRunningChanged(false);
            TransferPlanner::Result cancelledResult;
            cancelledResult.ok = false;
            cancelledResult.cancelled = true;
            cancelledResult.message = tr("転送準備をキャンセルしました。");
            emit reservationPlanningFinished(cancelledResult, items, postAction, store);
            evaluateApplicationQuit();
            return;
        }
    }

    setQuitOnLastWindowClosed(false);
    ensureProgressWindow();
    if (m_jobTitle.isEmpty() && !items.first().jobTitle.isEmpty())
        m_jobTitle = items.first().jobTitle;
    if (m_progressWindow && !m_jobTitle.isEmpty())
        m_progressWindow->setJobTitle(m_jobTitle);
    revealProgressWindow();
    if (m_progressWindow) {
        m_progressWindow->resetForPlanning(int(items.size()));
        m_progressWindow->setPlanning(true);
        m_progressWindow->appendLog(tr("転送準備を開始しました。"));
    }

    auto *thread = new QThread(this);
    auto *worker = new TransferPlanningWorker();
    m_planningThread = thread;
    m_planningWorker = worker;
    worker->moveToThread(thread);
    worker->setReservationPlanning(items, rules, options);
    worker->setCancelFlag(&m_planningCancelRequested);

    connect(thread, &QThread::started, worker, &TransferPlanningWorker::run);
    connect(worker, &TransferPlanningWorker::progressUpdated, this,
            &TransferExecutionManager::onPlanningProgressUpdated, Qt::QueuedConnection);
    connect(worker, &TransferPlanningWorker::finished, this, &TransferExecutionManager::onPlanningFinished,
            Qt::QueuedConnection);
    // The thread ends as soon as its worker has, without a turn of the GUI
    // loop (QThread::quit is thread-safe).
    connect(worker, &TransferPlanningWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    if (g_planningThreadEndHook) {
        // Test seam: runs on the planning thread between the worker's end
        // and its thread's, to widen that window.
        const std::function<void()> hook = g_planningThreadEndHook;
        connect(worker, &TransferPlanningWorker::finished, thread, [hook]() { hook(); }, Qt::DirectConnection);
    }
    TransferExecutionManagerInternal::deleteWorkerWithThread(thread, worker);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A listener may start the next planning run before this thread's end
    // is reported: only the run's own thread is forgotten.
    const quint64 generation = ++m_planningGeneration;
    connect(thread, &QThread::finished, this, [this, generation]() {
        if (generation == m_planningGeneration)
            onPlanningThreadFinished();
    }, Qt::QueuedConnection);
    thread->start();
}

void TransferExecutionManager::onPlanningProgressUpdated(const TransferPlanningProgress &progress)
{
    if (m_progressWindow)
        m_progressWindow->applyPlanningProgress(progress);
    ProgressInfo info;
    info.state = 1;
    info.filePath = progress.currentPath;
    info.fileName = PathText::nameIgnoringTrailingSlashes(progress.currentPath);
    info.statusText = progress.stage.isEmpty() ? tr("転送を準備しています...") : progress.stage;
    info.filesDone = progress.current;
    info.filesTotal = progress.total;
    info.overallPercent =
        progress.total > 0 ? int(std::clamp<qint64>(qint64(progress.current) * 100 / progress.total, 0, 100)) : 0;
    info.overallText = tr("準備: %1 / %2  %3%").arg(progress.current).arg(progress.total).arg(info.overallPercent);
    emit progressUpdated(info);
}

void TransferExecutionManager::onPlanningFinished(const TransferPlanner::Result &result)
{
    const bool cancelled = result.cancelled || m_planningCancelRequested.load();
    const QList<TransferReservationItem> items = m_planningItems;
    const TransferPostAction postAction = m_planningPostAction;
    TransferReservationStore *store = m_planningStore.data();

    if (m_planningRunning)
        finishPlanningSession();

    if (cancelled) {
        m_executedItems.clear();
        if (!m_queuedRunActive)
            clearOwnJournal();
        emit logMessage(QStringLiteral("[Planning] cancelled"));
        if (m_progressWindow)
            m_progressWindow->showCompletion(false, true, tr("転送準備をキャンセルしました。"),
                                             mainWindowMissingOrHidden());
        TransferPlanner::Result cancelledResult = result;
        cancelledResult.ok = false;
        cancelledResult.cancelled = true;
        cancelledResult.tasks.clear();
        cancelledResult.message = tr("転送準備をキャンセルしました。");
        emit reservationPlanningFinished(cancelledResult, items, postAction, store);
        evaluateApplicationQuit();
        return;
    }
    if (result.ok && !result.tasks.isEmpty()) {
        // The listener confirms and starts the plan (or declines it); the
        // program's end is decided after that hand-off, not before.
        emit reservationPlanningFinished(result, items, postAction, store);
        evaluateApplicationQuit();
        return;
    }
    m_executedItems.clear();
    if (!m_queuedRunActive)
        clearOwnJournal();
    emit logMessage(result.message);
    if (m_progressWindow)
        m_progressWindow->showCompletion(false, false,
                                         result.message.isEmpty() ? tr("転送準備に失敗しました。") : result.message,
                                         mainWindowMissingOrHidden());
    emit reservationPlanningFinished(result, items, postAction, store);
    // A failed or empty plan hands nothing over: the program may end now.
    evaluateApplicationQuit();
}

void TransferExecutionManager::finishPlanningSession()
{
    m_planningRunning = false;
    emit planningRunningChanged(false);
    if (m_progressWindow)
        m_progressWindow->setPlanning(false);
    m_planningItems.clear();
    m_planningRepository = nullptr;
    m_planningStore = nullptr;
    m_planningCancelRequested.store(false);
    // The end of the program is not decided here: the plan is handed over
    // after this, and its transfer may be about to start.
}

void TransferExecutionManager::onPlanningThreadFinished()
{
    m_planningThread = nullptr;
    m_planningWorker = nullptr;
}

void TransferExecutionManager::discardPlannedRun()
{
    if (m_transferRunning || m_planningRunning)
        return;
    m_executedItems.clear();
    if (!m_queuedRunActive)
        clearOwnJournal();
    evaluateApplicationQuit();
}
