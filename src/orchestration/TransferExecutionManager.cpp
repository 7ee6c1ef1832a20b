#include "orchestration/TransferExecutionManager.h"

#include "app/AppSettingsStore.h"
#include "cloud/CloudStorageDetector.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/ProgressWindowHost.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferPlanningWorker.h"
#include "orchestration/TransferProgressTexts.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "orchestration/TransferStallDialog.h"
#include "platform/PathText.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/TransferRunLedger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QSet>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

std::function<void(TransferReservationWorker *)> g_managerWorkerPreparation;
std::function<void()> g_planningThreadEndHook;

// A worker is deleted on the GUI thread when its thread object goes, which
// happens only after the thread has finished (the thread object waits for
// its end). So the GUI thread may touch a worker it still points to, also
// while its run ends on the other thread: nothing deletes it there.
void deleteWorkerWithThread(QThread *thread, QObject *worker)
{
    QObject::connect(thread, &QObject::destroyed, [worker]() { delete worker; });
}

// The auto-show kind of a task list asks the system for the volume of both
// paths of every task. A plain file lies on the volume of its folder, so one
// task per folder pair answers for all of them (folders are kept as they
// are: one may be a mount point of its own). Keeps the GUI thread from
// resolving tens of thousands of paths when a big run starts.
ProgressAutoShowKind classifyTasks(const QList<TransferTask> &tasks)
{
    QList<TransferTask> representatives;
    QSet<QString> seen;
    for (const TransferTask &task : tasks) {
        if (!task.ruleName.trimmed().isEmpty())
            return classifyTaskProgressAutoShow({task});
        const bool plainFile = task.size > 0;
        const QString key = (plainFile ? PathText::parentPath(task.sourcePath) : task.sourcePath) + QChar(0)
                            + PathText::parentPath(task.destinationPath) + QChar(0) + task.operationType.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        representatives.append(task);
    }
    return classifyTaskProgressAutoShow(representatives);
}

void registerTransferMetaTypes()
{
    qRegisterMetaType<ProgressInfo>("ProgressInfo");
    qRegisterMetaType<TransferPlanningProgress>("TransferPlanningProgress");
    qRegisterMetaType<TransferPlanner::Result>("TransferPlanner::Result");
    qRegisterMetaType<TransferPostAction>("TransferPostAction");
    qRegisterMetaType<TransferReservationStore *>("TransferReservationStore*");
    TransferReservationItem::registerMetaTypes();
    TransferFileOutcome::registerMetaTypes();
}

} // namespace

TransferExecutionManager *TransferExecutionManager::instance()
{
    static QPointer<TransferExecutionManager> manager;
    if (!manager)
        manager = new TransferExecutionManager(QCoreApplication::instance());
    return manager;
}

TransferExecutionManager::TransferExecutionManager(QObject *parent)
    : QObject(parent)
    , m_clock(TransferClock::system())
    , m_windowHost(ProgressWindowHost::standalone())
{
    registerTransferMetaTypes();
    m_watchdog.setClock(m_clock);
    // The cloud-root detector must first be reached on the GUI thread; the
    // transfer worker asks it for the roots of its fast-move decisions.
    CloudStorageDetector::instance();

    m_showDelayTimer = new QTimer(this);
    m_showDelayTimer->setSingleShot(true);
    connect(m_showDelayTimer, &QTimer::timeout, this, &TransferExecutionManager::onShowDelayElapsed);
    m_stallWatchdogTimer = new QTimer(this);
    m_stallWatchdogTimer->setInterval(1000);
    connect(m_stallWatchdogTimer, &QTimer::timeout, this, &TransferExecutionManager::onStallWatchdogTick);

    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this]() { shutdownWorkers(kShutdownWaitMs); });
    }
}

TransferExecutionManager::~TransferExecutionManager()
{
    // The threads are children of the manager: none may be destroyed while
    // it still runs.
    shutdownWorkers(kShutdownWaitMs);
}

// ---- settings -------------------------------------------------------------

int TransferExecutionManager::progressWindowShowDelayMs()
{
    return std::max(0, AppSettingsStore::value(QStringLiteral("transfer/progressWindowShowDelayMs"), 250).toInt());
}

bool TransferExecutionManager::stallDetectionEnabled()
{
    return AppSettingsStore::value(QStringLiteral("transfer/stallDetectionEnabled"), true).toBool();
}

int TransferExecutionManager::stallWarningSeconds()
{
    return std::max(60, AppSettingsStore::value(QStringLiteral("transfer/stallWarningSeconds"), 180).toInt());
}

bool TransferExecutionManager::forceShutdownEnabled()
{
    return AppSettingsStore::value(QStringLiteral("transfer/forceShutdown"), false).toBool();
}

qint64 TransferExecutionManager::totalBytesForTasks(const QList<TransferTask> &tasks)
{
    qint64 total = 0;
    for (const TransferTask &task : tasks)
        total += task.size > 0 ? task.size : kUnmeasuredTaskWeight;
    return std::max<qint64>(total, 1);
}

// ---- recovery journal -----------------------------------------------------

bool TransferExecutionManager::ownJournalIsCurrent() const
{
    return !m_ownJournalId.isEmpty() && TransferRecoveryJournal::currentExecutionId() == m_ownJournalId;
}

void TransferExecutionManager::clearOwnJournal()
{
    // A journal that another run began (the queue runner's, or a leftover
    // the user has not answered yet) is not this manager's to remove.
    if (ownJournalIsCurrent())
        TransferRecoveryJournal::clear();
    m_ownJournalId.clear();
}

bool TransferExecutionManager::beginOwnJournal(const QList<TransferReservationItem> &items,
                                               const QList<TransferPlanner::ItemRules> &rules)
{
    if (TransferRecoveryJournal::exists()) {
        // A journal left by an earlier run: its partial files go before the
        // new journal replaces it, or nothing would ever find them again.
        const TransferRecoveryState leftover = TransferRecoveryJournal::load();
        if (!leftover.executionId.isEmpty()) {
            const int removed = TransferRecoveryJournal::removeOwnedPartials(leftover);
            emit logMessage(QStringLiteral("[Recovery] replacing leftover journal id=%1 removedPartials=%2")
                                .arg(leftover.executionId)
                                .arg(removed));
        }
    }
    m_ownJournalId.clear();

    // Every rule-applying item carries its own rules, so a restored job plans
    // exactly as this one does, whatever the other items chose.
    QList<TransferReservationItem> journalItems = items;
    QJsonArray ruleSets;
    QJsonArray dictionaries;
    bool firstRulesTaken = false;
    for (int i = 0; i < journalItems.size(); ++i) {
        TransferReservationItem &item = journalItems[i];
        if (!TransferPlanner::itemAppliesRules(item) || i >= rules.size())
            continue;
        if (item.recoveredRuleSets.isEmpty()) {
            item.recoveredRuleSets = rules.at(i).ruleSetsJson;
            item.recoveredDictionaries = rules.at(i).dictionariesJson;
        }
        if (!firstRulesTaken) {
            firstRulesTaken = true;
            ruleSets = item.recoveredRuleSets;
            dictionaries = item.recoveredDictionaries;
        }
    }
    const ReservationKind kind = items.isEmpty() ? ReservationKind::Transfer : items.first().kind;
    if (!TransferRecoveryJournal::begin(journalItems, ruleSets, dictionaries, kind, QString()))
        return false;
    m_ownJournalId = TransferRecoveryJournal::currentExecutionId();
    return !m_ownJournalId.isEmpty();
}

QString TransferExecutionManager::executionIdForRun() const
{
    // A direct transfer has no journal, and its partial files no owner tag;
    // a planned run uses the journal of its own planning or of the queue run.
    if (m_executedItems.isEmpty())
        return QString();
    if (m_queuedRunActive)
        return queuedJournalIsCurrent() ? m_queuedJournalId : QString();
    return ownJournalIsCurrent() ? m_ownJournalId : QString();
}

bool TransferExecutionManager::queuedJournalIsCurrent() const
{
    return !m_queuedJournalId.isEmpty() && TransferRecoveryJournal::currentExecutionId() == m_queuedJournalId;
}

void TransferExecutionManager::setQueuedRunActive(bool active, const QString &journalId)
{
    const bool ended = m_queuedRunActive && !active;
    // The items of one queue run share one ledger: a later item never
    // replaces what an earlier one wrote.
    if (active && !m_queuedRunActive)
        m_runLedger = std::make_shared<TransferRunLedger>();
    m_queuedRunActive = active;
    m_queuedJournalId = active ? journalId : QString();
    // The end of a queued run may be the last work of a program whose
    // windows are closed.
    if (ended)
        evaluateApplicationQuit();
}

QString TransferExecutionManager::journalFailureQuestionTitle()
{
    return tr("転送の復旧情報");
}

QString TransferExecutionManager::journalFailureQuestionText()
{
    return tr("未完了転送の復旧情報を作成できませんでした。\n転送を続けますか？");
}

void TransferExecutionManager::setJournalFailureQuestion(std::function<bool()> question)
{
    m_journalFailureQuestion = std::move(question);
}

// ---- transfer run ---------------------------------------------------------

void TransferExecutionManager::startTasks(const QList<TransferTask> &tasks, TransferPostAction postAction,
                                          TransferReservationStore *store)
{
    if (tasks.isEmpty() || m_transferRunning || m_shuttingDown)
        return;
    m_currentTasks = tasks;
    m_autoShowNoticeLogged = false;
    m_autoShowKind = !m_executedItems.isEmpty() ? classifyReservationProgressAutoShow(m_executedItems)
                                                : classifyTasks(tasks);
    m_postAction = postAction;
    m_postActionLocked = false;
    m_transferStore = store;
    m_totalBytes = totalBytesForTasks(tasks);
    m_shutdownPending = false;
    m_shutdownFailed = false;
    m_runSucceeded = false;
    m_runCancelled = false;
    m_runHadIncompleteFiles = false;
    m_finishHandled = false;
    m_lastFileOutcomes.clear();
    m_transferRunning = true;

    m_runExecutionId = executionIdForRun();
    if (!m_runExecutionId.isEmpty())
        TransferRecoveryJournal::updatePhase(QStringLiteral("transferring"));

    emit runningChanged(true);
    setQuitOnLastWindowClosed(false);

    ensureProgressWindow();
    bool windowWasVisible = false;
    if (m_progressWindow) {
        if (!m_jobTitle.isEmpty())
            m_progressWindow->setJobTitle(m_jobTitle);
        windowWasVisible = m_progressWindow->isVisible();
        if (!windowWasVisible)
            m_progressWindow->hide();
        m_progressWindow->resetForRun(int(tasks.size()), m_totalBytes);
        // A programmatic selection: the window does not report it, and the
        // user's stored choice stays as it is.
        m_progressWindow->setPostAction(postAction);
    }

    resetStallTracking();
    startStallWatchdog();

    auto *thread = new QThread(this);
    auto *worker = new TransferReservationWorker();
    m_transferThread = thread;
    m_transferWorker = worker;
    worker->moveToThread(thread);
    worker->setTransferTasks(tasks);
    worker->setPostAction(postAction);
    worker->setExecutionId(m_runExecutionId);
    if (!m_queuedRunActive || !m_runLedger)
        m_runLedger = std::make_shared<TransferRunLedger>();
    worker->setOwnCommitLedger(m_runLedger);
    QList<QPair<QString, qint64>> resumed;
    for (const TransferReservationItem &item : std::as_const(m_executedItems)) {
        if (item.recoveredRunStartedAtMs <= 0)
            continue;
        for (const QString &source : item.sourcePaths)
            resumed.append({QDir::fromNativeSeparators(source), item.recoveredRunStartedAtMs});
    }
    worker->setResumedSources(resumed);
    worker->setProgressCoalescing(true);
    if (g_managerWorkerPreparation)
        g_managerWorkerPreparation(worker);

    connect(worker, &TransferReservationWorker::logMessage, this, &TransferExecutionManager::onWorkerLogMessage,
            Qt::QueuedConnection);
    connect(worker, &TransferReservationWorker::fileCompleted, this,
            &TransferExecutionManager::onWorkerFileCompleted, Qt::QueuedConnection);
    connect(worker, &TransferReservationWorker::progressUpdated, this,
            &TransferExecutionManager::onWorkerProgressUpdated, Qt::QueuedConnection);
    connect(worker, &TransferReservationWorker::finished, this, &TransferExecutionManager::onWorkerFinished,
            Qt::QueuedConnection);
    connect(thread, &QThread::started, worker, &TransferReservationWorker::run);
    deleteWorkerWithThread(thread, worker);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, &TransferExecutionManager::onTransferThreadFinished,
            Qt::QueuedConnection);
    thread->start();

    const int delay = progressWindowShowDelayMs();
    if (delay == 0 || windowWasVisible) {
        if (!PelmoraNotificationRouter::instance()->shouldSuppressProgressAutoShow())
            revealProgressWindow();
    } else {
        m_showPending = true;
        m_showDelayTimer->start(delay);
    }
}

void TransferExecutionManager::onWorkerLogMessage(const QString &line)
{
    emit logMessage(line);
    appendWindowLog(line);
}

void TransferExecutionManager::appendWindowLog(const QString &line)
{
    if (m_progressWindow)
        m_progressWindow->appendLog(line);
}

void TransferExecutionManager::onWorkerFileCompleted(int reservationIndex, int sourceIndex, const QString &sourcePath)
{
    Q_UNUSED(sourceIndex);
    const QString text = tr("完了 (%1/%2): %3")
                             .arg(reservationIndex + 1)
                             .arg(m_currentTasks.size())
                             .arg(QDir::toNativeSeparators(sourcePath));
    emit logMessage(text);
    appendWindowLog(text);
    // Only the items of this run are shortened: an equal reservation added
    // meanwhile has an identity of its own and stays.
    if (m_transferStore)
        m_transferStore->removeSourcePath(sourcePath, TransferReservationStore::identitiesOf(m_executedItems));
}

void TransferExecutionManager::onWorkerProgressUpdated(const ProgressInfo &info)
{
    handleWorkerProgress(info);
    // Records the worker kept back while this one travelled: the newest.
    ProgressInfo next;
    while (m_transferWorker && m_transferWorker->takeCoalescedProgress(&next))
        handleWorkerProgress(next);
}

void TransferExecutionManager::handleWorkerProgress(const ProgressInfo &info)
{
    m_lastProgress = info;
    const qint64 current = m_transferWorker ? m_transferWorker->bytesDone() : info.doneBytes;
    if (m_watchdog.noteProgress(current)) {
        if (m_watchdog.dialogShown())
            closeStallDialog(true);
        updateProgressHealth(TransferHealth::Normal, 0);
    }
    ProgressInfo forwarded = info;
    if (m_watchdog.dialogShown())
        forwarded.health = TransferHealth::AwaitingUser;
    emit progressUpdated(forwarded);
    if (m_progressWindow)
        m_progressWindow->applyProgress(forwarded);
}

qint64 TransferExecutionManager::liveBytesDone() const
{
    return m_transferWorker ? m_transferWorker->bytesDone() : m_lastProgress.doneBytes;
}

void TransferExecutionManager::resetStallTracking()
{
    m_watchdog.reset();
    m_lastProgress = ProgressInfo();
}

void TransferExecutionManager::onWorkerFinished(bool success, bool cancelled, const QString &message)
{
    m_showPending = false;
    m_showDelayTimer->stop();
    stopStallWatchdog();
    closeStallDialog(false);

    m_runSucceeded = success;
    m_runCancelled = cancelled;
    m_runHadIncompleteFiles = m_transferWorker && m_transferWorker->userSkippedCount() > 0;
    m_lastFileOutcomes = m_transferWorker ? m_transferWorker->fileOutcomes() : QList<TransferFileOutcome>();

    if (m_progressWindow) {
        if (!m_postActionLocked)
            m_postAction = m_progressWindow->postAction();
        const bool minimised = hostMinimized();
        const bool clean = success && !cancelled && !m_runHadIncompleteFiles;
        if (m_progressWindowSuppressed || (clean && isPelmoraMainWindowVisible()) || minimised) {
            if (m_progressWindow->isVisible())
                m_progressWindow->showCompletion(success, cancelled, message, minimised);
        } else {
            revealProgressWindow();
            if (m_progressWindow)
                m_progressWindow->showCompletion(success, cancelled, message, mainWindowMissingOrHidden());
        }
    }

    if (success && !cancelled && m_transferStore && !m_executedItems.isEmpty()) {
        // Only items that entered the store are addressed, each by its
        // identity; a copy without one could hit an unrelated equal item.
        QList<TransferReservationItem> stored;
        for (const TransferReservationItem &item : std::as_const(m_executedItems)) {
            if (item.identity != 0)
                stored.append(item);
        }
        if (!stored.isEmpty())
            m_transferStore->removeEquivalentItems(stored);
    }

    m_executedItems.clear();
    if (!m_queuedRunActive)
        clearOwnJournal();

    emit transferFinished(success, cancelled, message);

    if (m_transferThread) {
        m_transferThread->quit();
    } else if (!m_finishHandled) {
        m_finishHandled = true;
        m_transferThread = nullptr;
        m_transferWorker = nullptr;
        finishAfterThreadStopped();
    }
    m_transferWorker = nullptr;
}

void TransferExecutionManager::onTransferThreadFinished()
{
    if (m_finishHandled)
        return;
    m_finishHandled = true;
    m_transferThread = nullptr;
    m_transferWorker = nullptr;
    finishAfterThreadStopped();
}

void TransferExecutionManager::finishAfterThreadStopped()
{
    m_transferStore = nullptr;
    m_currentTasks.clear();
    m_runExecutionId.clear();
    m_transferRunning = false;
    emit runningChanged(false);
    if (!m_postActionLocked && m_progressWindow)
        m_postAction = m_progressWindow->postAction();
    runPowerStep();
    QTimer::singleShot(0, this, [this]() { finalizeUiAndLifetime(); });
}

void TransferExecutionManager::setQuitOnLastWindowClosed(bool quit)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setQuitOnLastWindowClosed(quit);
}

// ---- progress window ------------------------------------------------------


// ---- planning run ---------------------------------------------------------

void TransferExecutionManager::setWorkerPreparationForTesting(
    std::function<void(TransferReservationWorker *)> prepare)
{
    g_managerWorkerPreparation = std::move(prepare);
}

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
    deleteWorkerWithThread(thread, worker);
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

// ---- commands -------------------------------------------------------------

void TransferExecutionManager::onEmergencyStop()
{
    // A transfer may run while another list is planned: the stop ends both.
    if (m_planningRunning) {
        m_planningCancelRequested.store(true);
        appendWindowLog(tr("転送準備の中止を要求しました..."));
    }
    if (m_transferWorker) {
        m_transferWorker->requestCancel();
        appendWindowLog(tr("緊急停止を要求しました..."));
    }
    revealProgressWindow();
}

void TransferExecutionManager::requestEmergencyStop()
{
    onEmergencyStop();
}

void TransferExecutionManager::requestSkipCurrentFile()
{
    if (m_transferWorker)
        m_transferWorker->requestSkipCurrent();
}

void TransferExecutionManager::onPostActionChanged(TransferPostAction action)
{
    if (m_postActionLocked)
        return;
    m_postAction = action;
    persistTransferPostAction(action);
    if (m_progressWindow && m_progressWindow->postAction() != action)
        m_progressWindow->setPostAction(action);
    if (m_transferWorker)
        m_transferWorker->setPostAction(action);
}

void TransferExecutionManager::setPostAction(TransferPostAction action)
{
    onPostActionChanged(action);
}

TransferPostAction TransferExecutionManager::postAction() const
{
    return m_progressWindow ? m_progressWindow->postAction() : m_postAction;
}

// ---- quit -----------------------------------------------------------------

bool TransferExecutionManager::shutdownWorkers(int timeoutMs)
{
    const QList<QThread *> children = findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly);
    const bool anyRunning = std::any_of(children.cbegin(), children.cend(),
                                        [](const QThread *thread) { return thread->isRunning(); });
    if (!anyRunning)
        return true;
    m_shuttingDown = true;
    m_planningCancelRequested.store(true);
    // The run is abandoned, not finished: its journal stays for the next
    // start, and no queued report of the workers is handled any more.
    if (m_transferWorker) {
        m_transferWorker->requestCancel();
        disconnect(m_transferWorker, nullptr, this, nullptr);
    }
    if (m_planningWorker)
        disconnect(m_planningWorker, nullptr, this, nullptr);

    QDeadlineTimer deadline(timeoutMs);
    bool allStopped = true;
    // Every worker thread is a child of the manager, also one whose end has
    // not been reported yet.
    QList<QPointer<QThread>> threads;
    for (QThread *thread : findChildren<QThread *>(QString(), Qt::FindDirectChildrenOnly))
        threads.append(thread);
    for (const QPointer<QThread> &thread : threads) {
        if (!thread || !thread->isRunning())
            continue;
        disconnect(thread, nullptr, this, nullptr);
        thread->quit();
        if (!thread->wait(deadline)) {
            // Stuck in a system call (a dead network share): the thread is
            // let go rather than destroyed while it runs.
            allStopped = false;
            qWarning().noquote() << "[Transfer] worker thread did not stop in time; left running at exit";
            thread->setParent(nullptr);
        }
    }
    m_transferThread = nullptr;
    m_transferWorker = nullptr;
    m_planningThread = nullptr;
    m_planningWorker = nullptr;
    return allStopped;
}
