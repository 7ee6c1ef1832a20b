// The transfer run of TransferExecutionManager: starting the worker thread on
// a task list, its progress and file reports, and the run's end.
#include "orchestration/TransferExecutionManager.h"

#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/ProgramLogLine.h"
#include "orchestration/TransferExecutionManagerInternal.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "platform/PathText.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/TransferRunLedger.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

std::function<void(TransferReservationWorker *)> g_managerWorkerPreparation;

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

} // namespace

void TransferExecutionManager::setWorkerPreparationForTesting(
    std::function<void(TransferReservationWorker *)> prepare)
{
    g_managerWorkerPreparation = std::move(prepare);
}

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
    if (!m_runExecutionId.isEmpty()) {
        // Before any file is written: after a kill, only these folders are
        // searched for the run's partial files.
        TransferRecoveryJournal::noteWriteFolders(tasks);
        TransferRecoveryJournal::updatePhase(QStringLiteral("transferring"));
    }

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
    QList<PlacedFileRecord> placements;
    QStringList released;
    for (const TransferReservationItem &item : std::as_const(m_executedItems)) {
        if (item.recoveredRunStartedAtMs <= 0)
            continue;
        for (const QString &source : item.sourcePaths)
            resumed.append({QDir::fromNativeSeparators(source), item.recoveredRunStartedAtMs});
        for (const QJsonValue &element : item.recoveredPlacements) {
            const QJsonValue releasedSource = element.toObject().value(QStringLiteral("released"));
            if (releasedSource.isString()) {
                released.append(releasedSource.toString());
                continue;
            }
            const PlacedFileRecord record = PlacedFileRecord::fromJson(element.toObject());
            if (record.isValid())
                placements.append(record);
        }
    }
    worker->setResumedSources(resumed);
    worker->setResumedPlacements(placements, released);
    // A watch folder's recordings are filed one at a time: each is recorded
    // before its rename, so that a kill there never files it twice.
    worker->setRecordEverySingleFile(!m_executedItems.isEmpty()
                                     && std::all_of(m_executedItems.cbegin(), m_executedItems.cend(),
                                                    [](const TransferReservationItem &item) {
                                                        return item.autoWatchJob;
                                                    }));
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
    TransferExecutionManagerInternal::deleteWorkerWithThread(thread, worker);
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
    // The program's own records go to the log file only: the window shows
    // the lines written for the user, in the interface's language.
    if (m_progressWindow && !ProgramLogLine::isProgramRecord(line))
        m_progressWindow->appendLog(line);
}

bool TransferExecutionManager::noteInProgressWindow(const QString &line)
{
    if (!m_progressWindow)
        return false;
    appendWindowLog(line);
    return true;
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
