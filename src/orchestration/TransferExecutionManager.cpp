// TransferExecutionManager's frame: creation and shutdown of its worker
// threads, its settings, the recovery journal of a run, and the user's commands.
#include "orchestration/TransferExecutionManager.h"

#include "app/AppSettingsStore.h"
#include "cloud/CloudStorageDetector.h"
#include "orchestration/ProgressWindowHost.h"
#include "orchestration/TransferPlanningWorker.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/TransferRunLedger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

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
                                .arg(leftover.executionId, QString::number(removed)));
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
