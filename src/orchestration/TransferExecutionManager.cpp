#include "orchestration/TransferExecutionManager.h"

#include "app/AppSettingsStore.h"
#include "cloud/CloudStorageDetector.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/ProgressWindowHost.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferPlanningWorker.h"
#include "orchestration/TransferProgressTexts.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferStallDialog.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"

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

QString fileNameOf(const QString &path)
{
    QString p = QDir::fromNativeSeparators(path);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

std::function<void()> g_managerQuitFunction;
std::function<void(TransferReservationWorker *)> g_managerWorkerPreparation;

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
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
        const QString key = (plainFile ? parentOf(task.sourcePath) : task.sourcePath) + QChar(0)
                            + parentOf(task.destinationPath) + QChar(0) + task.operationType.toLower();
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
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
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

TransferProgressWindow *TransferExecutionManager::progressWindow() const
{
    return m_progressWindow.data();
}

TransferStallDialog *TransferExecutionManager::stallDialog() const
{
    return m_stallDialog.data();
}

void TransferExecutionManager::setWindowHost(ProgressWindowHost *host)
{
    m_windowHost = host ? host : ProgressWindowHost::standalone();
}

void TransferExecutionManager::setClock(const TransferClock *clock)
{
    m_clock = clock ? clock : TransferClock::system();
    m_watchdog.setClock(m_clock);
    if (m_progressWindow)
        m_progressWindow->setClock(m_clock);
}

void TransferExecutionManager::quitApplication()
{
    if (g_managerQuitFunction)
        g_managerQuitFunction();
    else
        QCoreApplication::quit();
}

void TransferExecutionManager::setQuitFunctionForTesting(std::function<void()> quit)
{
    g_managerQuitFunction = std::move(quit);
}

void TransferExecutionManager::setWorkerPreparationForTesting(
    std::function<void(TransferReservationWorker *)> prepare)
{
    g_managerWorkerPreparation = std::move(prepare);
}

bool TransferExecutionManager::hostMinimized() const
{
    return m_windowHost->isHostMinimized();
}

bool TransferExecutionManager::mainWindowMissingOrHidden() const
{
    return !isPelmoraMainWindowVisible();
}

void TransferExecutionManager::ensureProgressWindow()
{
    if (m_progressWindow)
        return;
    // Only a widget application has windows (a headless run has none).
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *window = new TransferProgressWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::NonModal);
    window->setClock(m_clock);
    m_progressWindow = window;
    connect(window, &TransferProgressWindow::emergencyStopRequested, this, &TransferExecutionManager::onEmergencyStop);
    connect(window, &TransferProgressWindow::postActionChanged, this, &TransferExecutionManager::onPostActionChanged);
    connect(window, &TransferProgressWindow::mainWindowRequested, this,
            &TransferExecutionManager::onShowMainWindowRequested);
    connect(window, &TransferProgressWindow::exitApplicationRequested, this,
            &TransferExecutionManager::onExitApplicationRequested);
    connect(window, &TransferProgressWindow::shutdownAbortRequested, this,
            &TransferExecutionManager::onShutdownAbortRequested);
    connect(window, &TransferProgressWindow::shutdownRetryRequested, this,
            &TransferExecutionManager::onShutdownRetryRequested);
    connect(window, &QObject::destroyed, this, &TransferExecutionManager::onProgressWindowDestroyed);
    m_windowHost->registerWindow(QStringLiteral("progress.local"), window);
}

void TransferExecutionManager::revealProgressWindow()
{
    if (m_progressWindowSuppressed || m_windowHost->suppressAutoShow())
        return;
    if (!progressWindowAutoShowEnabled(m_autoShowKind)) {
        if (!m_autoShowNoticeLogged) {
            m_autoShowNoticeLogged = true;
            emit logMessage(tr("転送を開始しました。進捗ウィンドウは自動では開きません。"));
        }
        return;
    }
    m_showPending = false;
    m_showDelayTimer->stop();
    if (m_progressWindow) {
        m_progressWindow->updateMainWindowButtonVisibility();
        m_progressWindow->ensureVisible();
    }
}

void TransferExecutionManager::onShowDelayElapsed()
{
    if (m_showPending && m_transferRunning && m_progressWindow
        && !PelmoraNotificationRouter::instance()->shouldSuppressProgressAutoShow())
        revealProgressWindow();
}

void TransferExecutionManager::revealProgressWindowForUser()
{
    m_windowHost->noteUserReveal(QStringLiteral("progress.local"));
    ensureProgressWindow();
    if (m_progressWindow && !m_jobTitle.isEmpty())
        m_progressWindow->setJobTitle(m_jobTitle);
    m_showPending = false;
    m_showDelayTimer->stop();
    if (m_progressWindow) {
        m_progressWindow->updateMainWindowButtonVisibility();
        m_progressWindow->ensureVisible();
    }
}

void TransferExecutionManager::onProgressWindowDestroyed()
{
    m_windowHost->unregisterWindow(QStringLiteral("progress.local"));
    m_progressWindow = nullptr;
    if (!m_transferRunning)
        evaluateApplicationQuit();
}

void TransferExecutionManager::exitAfterRun()
{
    flushSettingsBeforePowerAction();
    const PowerActionResult result = SystemPowerActions::apply(TransferPostAction::ExitApp, false);
    if (!result.logText.isEmpty())
        emit logMessage(result.logText);
}

void TransferExecutionManager::finalizeUiAndLifetime()
{
    const bool ok = m_runSucceeded && !m_runCancelled;
    const bool incomplete = m_runHadIncompleteFiles;
    const bool minimised = hostMinimized();
    const bool exitWanted = ok && !incomplete && m_postAction == TransferPostAction::ExitApp;

    if (m_shutdownPending) {
        if (m_progressWindow && !minimised)
            revealProgressWindow();
        if (exitWanted)
            exitAfterRun();
        else
            evaluateApplicationQuit();
        return;
    }
    if (!ok) {
        if (m_progressWindow && !minimised)
            revealProgressWindow();
        evaluateApplicationQuit();
        return;
    }
    if (!m_progressWindow) {
        if (exitWanted)
            exitAfterRun();
        else
            evaluateApplicationQuit();
        return;
    }
    if (m_postAction == TransferPostAction::CloseWindow && !incomplete && !m_shutdownFailed
        && (isPelmoraMainWindowVisible() || minimised)) {
        QPointer<TransferProgressWindow> window = m_progressWindow;
        QTimer::singleShot(800, this, [this, window]() {
            if (window)
                window->dismissWithoutQuitting();
            if (m_progressWindow == window)
                m_progressWindow = nullptr;
            evaluateApplicationQuit();
        });
        return;
    }
    if ((incomplete || m_shutdownFailed) && !minimised)
        revealProgressWindow();
    if (exitWanted)
        exitAfterRun();
    else
        evaluateApplicationQuit();
}

void TransferExecutionManager::setBusyProbe(std::function<bool()> probe)
{
    m_busyProbe = std::move(probe);
}

bool TransferExecutionManager::isAnythingWorking() const
{
    // A plan handed over but neither started nor declined counts: its
    // transfer is about to begin.
    return m_planningRunning || m_transferRunning || !m_executedItems.isEmpty() || m_queuedRunActive
           || (m_busyProbe && m_busyProbe());
}

void TransferExecutionManager::evaluateApplicationQuit()
{
    if (isAnythingWorking())
        return;
    if (isPelmoraMainWindowVisible()) {
        setQuitOnLastWindowClosed(true);
        return;
    }
    if (m_progressWindow && m_progressWindow->isVisible()) {
        setQuitOnLastWindowClosed(false);
        return;
    }
    // A process without widgets (a helper, a headless test) has no window
    // whose closing could end it; it is never ended from here.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    quitApplication();
}

void TransferExecutionManager::notifyMainWindowClosed()
{
    evaluateApplicationQuit();
}

void TransferExecutionManager::notifyMainWindowVisibilityChanged(bool visible)
{
    if (!m_progressWindow)
        return;
    m_progressWindow->updateMainWindowButtonVisibility();
    if (!visible && !m_progressWindowSuppressed && !hostMinimized())
        m_progressWindow->ensureVisible();
}

QMainWindow *TransferExecutionManager::findMainWindowWidget()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String("MainWindow"))
            return qobject_cast<QMainWindow *>(widget);
    }
    return nullptr;
}

bool TransferExecutionManager::isPelmoraMainWindowVisible()
{
    const QMainWindow *main = findMainWindowWidget();
    return main && main->isVisible();
}

bool TransferExecutionManager::presentMainWindowWidget(QMainWindow *window)
{
    if (!window)
        return false;
    const bool wasMaximized = window->isMaximized() || window->windowState().testFlag(Qt::WindowMaximized);
    const bool hiddenOrMinimised = window->isHidden() || window->isMinimized();
    if (window->isFullScreen()) {
        if (hiddenOrMinimised)
            window->showFullScreen();
    } else if (hiddenOrMinimised) {
        if (window->windowState().testFlag(Qt::WindowFullScreen))
            window->showFullScreen();
        else if (wasMaximized)
            window->showMaximized();
        else if (window->isMinimized())
            window->showNormal();
        else
            window->show();
    }
    window->raise();
    window->activateWindow();
    return window->isVisible();
}

bool TransferExecutionManager::showMainWindow()
{
    if (QMainWindow *main = findMainWindowWidget())
        presentMainWindowWidget(main);
    emit mainWindowRequested();
    if (isPelmoraMainWindowVisible()) {
        notifyMainWindowVisibilityChanged(true);
        return true;
    }
    const QString line = tr("MainWindowを再表示できませんでした");
    emit logMessage(line);
    appendWindowLog(line);
    return false;
}

void TransferExecutionManager::onShowMainWindowRequested()
{
    showMainWindow();
}

bool TransferExecutionManager::requestShowMainWindow()
{
    return instance()->showMainWindow();
}

void TransferExecutionManager::onExitApplicationRequested()
{
    quitApplication();
}

// ---- stall watchdog -------------------------------------------------------

void TransferExecutionManager::startStallWatchdog()
{
    m_stallWatchdogTimer->start();
}

void TransferExecutionManager::stopStallWatchdog()
{
    m_stallWatchdogTimer->stop();
}

void TransferExecutionManager::onStallWatchdogTick()
{
    if (!m_transferRunning)
        return;
    const qint64 current = m_transferWorker ? m_transferWorker->bytesDone() : m_watchdog.lastProgressBytes();
    const StallWatchdog::TickResult tick =
        m_watchdog.tick(current, StallWatchdog::isWorkingState(m_lastProgress.state), stallDetectionEnabled(),
                        stallWarningSeconds());
    switch (tick.verdict) {
    case StallWatchdog::Verdict::None:
        return;
    case StallWatchdog::Verdict::Resumed:
        if (tick.dialogWasShown)
            closeStallDialog(true);
        updateProgressHealth(TransferHealth::Normal, 0);
        return;
    case StallWatchdog::Verdict::Waiting:
        updateProgressHealth(TransferHealth::Waiting, tick.idleSeconds);
        return;
    case StallWatchdog::Verdict::Stalled:
        updateProgressHealth(TransferHealth::Stalled, tick.idleSeconds);
        showStallDialog();
        return;
    case StallWatchdog::Verdict::Refresh:
        refreshStallDialog(tick.idleSeconds);
        return;
    }
}

void TransferExecutionManager::refreshStallDialog(int idleSeconds)
{
    if (!m_stallDialog)
        return;
    const qint64 written = m_transferWorker ? m_transferWorker->currentFileBytes() : m_lastProgress.fileDoneBytes;
    const qint64 size = m_lastProgress.fileTotalBytes > 0 ? m_lastProgress.fileTotalBytes : 1;
    const int percent = int(std::clamp<qint64>(written * 100 / size, 0, 100));
    m_stallDialog->updateSnapshot(m_lastProgress.fileName, written, size, percent, m_watchdog.rollingSpeedBps(),
                                  idleSeconds, m_lastProgress.destinationPath);
}

void TransferExecutionManager::updateProgressHealth(TransferHealth health, int idleSeconds)
{
    if (!m_progressWindow)
        return;
    ProgressInfo copy = m_lastProgress;
    copy.health = health;
    copy.idleSeconds = idleSeconds;
    copy.statusText = TransferProgressTexts::watchdogStatusText(health, copy.statusText);
    m_progressWindow->applyProgress(copy);
}

void TransferExecutionManager::showStallDialog()
{
    if (m_watchdog.dialogShown() || !m_progressWindow || m_progressWindowSuppressed)
        return;
    QWidget *parent = nullptr;
    if (progressWindowAutoShowEnabled(m_autoShowKind) && !m_windowHost->suppressAutoShow()) {
        parent = m_progressWindow;
        revealProgressWindow();
    } else {
        parent = findMainWindowWidget();
        emit logMessage(tr("転送が進んでいません。進捗ウィンドウは自動では開きません。"));
    }
    if (!m_stallDialog) {
        auto *dialog = new TransferStallDialog(parent);
        m_stallDialog = dialog;
        connect(dialog, &TransferStallDialog::waitMoreRequested, this, &TransferExecutionManager::onStallWaitChosen);
        connect(dialog, &TransferStallDialog::skipFileRequested, this, &TransferExecutionManager::onStallSkipChosen);
        connect(dialog, &TransferStallDialog::cancelAllRequested, this,
                &TransferExecutionManager::onStallCancelChosen);
        connect(dialog, &QObject::destroyed, this, [this]() {
            m_stallDialog = nullptr;
            m_watchdog.setDialogShown(false);
        });
    }
    const int idle = m_watchdog.idleSeconds();
    refreshStallDialog(idle);
    const qint64 written = m_transferWorker ? m_transferWorker->currentFileBytes() : m_lastProgress.fileDoneBytes;
    const qint64 size = m_lastProgress.fileTotalBytes > 0 ? m_lastProgress.fileTotalBytes : 1;
    emit logMessage(tr("[Transfer] stalled file=%1 bytes=%2/%3 idleSeconds=%4 destination=%5")
                        .arg(m_lastProgress.fileName)
                        .arg(written)
                        .arg(size)
                        .arg(idle)
                        .arg(m_lastProgress.destinationPath));
    m_watchdog.setDialogShown(true);
    m_stallDialog->show();
    m_stallDialog->raise();
    m_stallDialog->activateWindow();
}

void TransferExecutionManager::closeStallDialog(bool resumed)
{
    if (!m_watchdog.dialogShown())
        return;
    if (resumed) {
        emit logMessage(QStringLiteral("[Transfer] resumed"));
        if (m_stallDialog) {
            m_stallDialog->setWindowTitle(tr("転送が再開しました"));
            QPointer<TransferStallDialog> dialog = m_stallDialog;
            QTimer::singleShot(1200, this, [dialog]() {
                if (dialog)
                    dialog->close();
            });
        }
    } else if (m_stallDialog) {
        m_stallDialog->close();
    }
    m_watchdog.setDialogShown(false);
}

void TransferExecutionManager::onStallWaitChosen()
{
    m_watchdog.snooze(stallWarningSeconds());
    emit logMessage(QStringLiteral("[Transfer] user chose wait"));
    closeStallDialog(false);
}

void TransferExecutionManager::onStallSkipChosen()
{
    requestSkipCurrentFile();
    emit logMessage(QStringLiteral("[Transfer] user skipped file"));
    closeStallDialog(false);
}

void TransferExecutionManager::onStallCancelChosen()
{
    emit logMessage(QStringLiteral("[Transfer] user canceled job"));
    closeStallDialog(false);
    onEmergencyStop();
}

// ---- power step -----------------------------------------------------------

void TransferExecutionManager::runPowerStep()
{
    if (m_runHadIncompleteFiles) {
        emit logMessage(QStringLiteral("[Transfer] incomplete files present; system power action skipped"));
        appendWindowLog(tr("未完了のファイルがあるため、シャットダウン等は実行しません。"));
    }
    if (!SystemPowerActions::shouldRequestSystemPower(m_postAction, m_runSucceeded, m_runCancelled,
                                                      m_runHadIncompleteFiles))
        return;
    flushSettingsBeforePowerAction();
    if (m_postAction == TransferPostAction::Shutdown) {
        handleShutdownResult(requestConfiguredShutdown());
        return;
    }
    const PowerActionResult result = SystemPowerActions::apply(TransferPostAction::Sleep, false);
    if (!result.logText.isEmpty())
        emit logMessage(result.logText);
    if (m_progressWindow) {
        if (!result.commandLine.isEmpty())
            m_progressWindow->appendLog(QStringLiteral("[Power] command=%1").arg(result.commandLine));
        if (!result.ok) {
            m_progressWindow->appendLog(result.message);
            revealProgressWindow();
        }
    }
}

PowerActionResult TransferExecutionManager::requestConfiguredShutdown()
{
    const QString requested = QStringLiteral("[Power] Shutdown requested");
    const bool force = forceShutdownEnabled();
    QString commandLine = SystemPowerActions::formatCommandLine(
        SystemPowerActions::shutdownCallName(),
        SystemPowerActions::shutdownCallArguments(SystemPowerActions::kShutdownDelaySeconds));
    // logind closes every application at power-off anyway: the setting has
    // no call of its own and only shows here.
    if (force)
        commandLine += QStringLiteral(" force=1");
    const QString command = QStringLiteral("[Power] command=%1").arg(commandLine);
    emit logMessage(requested);
    emit logMessage(command);
    appendWindowLog(requested);
    appendWindowLog(command);
    return SystemPowerActions::requestSystemShutdown(force, SystemPowerActions::kShutdownDelaySeconds);
}

void TransferExecutionManager::flushSettingsBeforePowerAction()
{
    persistTransferPostAction(m_postAction);
    emit persistStateRequested();
    if (!AppSettingsStore::save()) {
        const QString line = QStringLiteral("[Power] settings save failed");
        emit logMessage(line);
        appendWindowLog(line);
    }
}

void TransferExecutionManager::handleShutdownResult(const PowerActionResult &result)
{
    if (!result.logText.isEmpty())
        emit logMessage(result.logText);
    if (result.ok) {
        m_postActionLocked = true;
        m_shutdownPending = true;
        m_shutdownFailed = false;
        if (m_progressWindow)
            m_progressWindow->showShutdownPending(SystemPowerActions::kShutdownDelaySeconds);
        return;
    }
    m_shutdownPending = false;
    m_shutdownFailed = true;
    if (m_progressWindow) {
        m_progressWindow->showShutdownFailed(result.message);
        revealProgressWindow();
    } else if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        auto *box = new QMessageBox(QMessageBox::Warning, tr("シャットダウン"), result.message, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("TransferShutdownFailedBox"));
        box->show();
    }
}

void TransferExecutionManager::onShutdownAbortRequested()
{
    const PowerActionResult result = SystemPowerActions::abortSystemShutdown();
    if (!result.logText.isEmpty())
        emit logMessage(result.logText);
    if (result.ok) {
        m_shutdownPending = false;
        m_shutdownFailed = false;
        if (m_progressWindow)
            m_progressWindow->showShutdownAborted();
        return;
    }
    appendWindowLog(result.message);
    revealProgressWindow();
}

void TransferExecutionManager::onShutdownRetryRequested()
{
    if (m_transferRunning)
        return;
    flushSettingsBeforePowerAction();
    handleShutdownResult(requestConfiguredShutdown());
}

void TransferExecutionManager::setProgressWindowSuppressed(bool suppressed)
{
    m_progressWindowSuppressed = suppressed;
}

void TransferExecutionManager::setJobTitle(const QString &title)
{
    m_jobTitle = title.trimmed();
    if (m_progressWindow)
        m_progressWindow->setJobTitle(m_jobTitle);
}

// ---- planning run ---------------------------------------------------------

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
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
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
    info.fileName = fileNameOf(progress.currentPath);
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
