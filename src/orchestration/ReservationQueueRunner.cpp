#include "orchestration/ReservationQueueRunner.h"

#include "distribution/SortOptions.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/ReservedEndpointTransferHandler.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferPlanner.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"
#include "sortrules/SortRuleSnapshot.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QDebug>
#include <QJsonArray>

namespace {

bool decodeReservationEndpoints(const TransferReservationItem &item, QList<FileEndpointId> *sources,
                                FileEndpointId *destination)
{
    *sources = decodeEndpointList(item.sourceEndpointIds);
    *destination = FileEndpointId::parse(item.destinationEndpointId);
    if (!destination->isValid() && !item.destinationDir.trimmed().isEmpty())
        *destination = FileEndpointId::local(item.destinationDir);
    if (sources->isEmpty()) {
        for (const QString &path : item.sourcePaths)
            sources->append(FileEndpointId::local(path));
    }
    return !sources->isEmpty() && destination->isValid();
}

// Device id of a LAN endpoint text, empty for anything else.
QString lanDeviceOf(const QString &text)
{
    const FileEndpointId id = FileEndpointId::parse(text);
    return id.isLan() ? id.deviceId : QString();
}

QString firstPeerOf(const QList<TransferReservationItem> &items)
{
    for (const TransferReservationItem &item : items) {
        for (const QString &text : item.sourceEndpointIds) {
            const QString device = lanDeviceOf(text);
            if (!device.isEmpty())
                return device;
        }
        const QString device = lanDeviceOf(item.destinationEndpointId);
        if (!device.isEmpty())
            return device;
    }
    return QString();
}

} // namespace

ReservationQueueRunner::ReservationQueueRunner(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<TransferPostAction>("TransferPostAction");
    connect(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::finished, this,
            [this](const QString &requestId, bool ok, const QString &errorCode, const QString &message) {
                onEndpointSortFinished(requestId, ok, errorCode, message);
            });
    connect(FileEndpointOps::instance(), &FileEndpointOps::finished, this,
            [this](const QString &requestId, bool ok, const QString &errorCode, const QString &message) {
                onEndpointOpsFinished(requestId, ok, errorCode, message);
            });
    connect(TransferExecutionManager::instance(), &TransferExecutionManager::transferFinished, this,
            &ReservationQueueRunner::onLocalTransferFinished);
    connect(TransferExecutionManager::instance(), &TransferExecutionManager::runningChanged, this,
            [this](bool running) {
                if (running || !m_awaitingManagerIdle)
                    return;
                m_awaitingManagerIdle = false;
                if (!m_running)
                    return;
                ++m_currentIndex;
                runNext();
            });
}

ReservationQueueRunner::~ReservationQueueRunner()
{
    // A runner that goes away mid-run leaves its journal for the next start,
    // but the manager must not keep treating later runs as queued.
    if (m_running)
        TransferExecutionManager::instance()->setQueuedRunActive(false);
}

bool ReservationQueueRunner::needsLanDispatch(const QList<TransferReservationItem> &items)
{
    for (const TransferReservationItem &item : items) {
        if (reservationItemUsesLan(item))
            return true;
    }
    return false;
}

void ReservationQueueRunner::setLanTransferUi(ReservedEndpointTransferHandler *controller)
{
    if (m_lanTransferUi)
        disconnect(m_lanTransferUi, nullptr, this, nullptr);
    m_lanTransferUi = controller;
    if (controller) {
        connect(controller, &ReservedEndpointTransferHandler::reservedTransferSettled, this,
                &ReservationQueueRunner::onReservedEndpointTransferSettled);
    }
}

void ReservationQueueRunner::setJournalFailureQuestion(JournalFailureQuestion question)
{
    m_journalFailureQuestion = std::move(question);
}

QString ReservationQueueRunner::journalFailureQuestionTitle()
{
    return tr("転送の復旧情報");
}

QString ReservationQueueRunner::journalFailureQuestionText()
{
    return tr("未完了転送の復旧情報を作成できませんでした。\n転送を続けますか？");
}

// ---- start ------------------------------------------------------------------

void ReservationQueueRunner::start(const QList<TransferReservationItem> &items, TransferPostAction postAction,
                                   SortRuleRepository *repository, TransferReservationStore *store,
                                   QObject *dialogParent)
{
    if (m_running)
        return;
    m_items = items;
    m_postAction = postAction;
    m_repository = repository;
    m_store = store;
    m_dialogParent = dialogParent;
    persistTransferPostAction(postAction);
    m_currentIndex = 0;
    m_running = true;
    m_cancelRequested.store(false);
    m_localPlanPending = false;
    m_localTransferStarted = false;
    m_reservedTransferPending = false;
    m_sortRequestId.clear();
    m_opsRequestId.clear();
    m_earlySortReports.clear();
    m_earlyOpsReports.clear();
    m_journalId.clear();
    m_awaitingManagerIdle = false;

    if (!beginJournal()) {
        qWarning().noquote() << "[Recovery] failed to create execution journal";
        const bool watchJob = !m_items.isEmpty() && m_items.first().autoWatchJob;
        const bool goOn = watchJob || (m_journalFailureQuestion && m_journalFailureQuestion(m_dialogParent.data()));
        if (!goOn) {
            m_running = false;
            const TransferPostAction post = m_postAction;
            m_items.clear();
            m_repository = nullptr;
            m_store = nullptr;
            m_dialogParent = nullptr;
            m_postAction = TransferPostAction::None;
            emit finished(false, true, tr("予約の実行をキャンセルしました。"), post);
            return;
        }
    }
    // From here the manager leaves the journal to this run, and never takes
    // a leftover of another run for it.
    TransferExecutionManager::instance()->setQueuedRunActive(true, m_journalId);

    for (TransferReservationItem &item : m_items)
        item.recoveredFromUnfinished = false;
    if (m_store && !m_items.isEmpty()) {
        const QList<TransferReservationItem> stored = m_store->items();
        for (int i = 0; i < stored.size(); ++i) {
            if (!stored.at(i).recoveredFromUnfinished)
                continue;
            TransferReservationItem item = stored.at(i);
            item.recoveredFromUnfinished = false;
            m_store->replaceItemAt(i, item);
        }
    }
    runNext();
}

bool ReservationQueueRunner::beginJournal()
{
    const TransferRecoveryState leftover = TransferRecoveryJournal::load();
    if (leftover.valid) {
        const int removed = TransferRecoveryJournal::removeOwnedPartials(leftover);
        qInfo().noquote() << QStringLiteral("[Recovery] replacing leftover journal id=%1 removedPartials=%2")
                                 .arg(leftover.executionId, QString::number(removed));
    }

    // Each rule-applying item keeps the rules it started with, so a restored
    // item distributes exactly as this run would have, whatever the other
    // items chose and however the rules change meanwhile. The run plans with
    // the same snapshot.
    QJsonArray ruleSets;
    QJsonArray dictionaries;
    bool firstTaken = false;
    for (TransferReservationItem &item : m_items) {
        if (!TransferPlanner::itemAppliesRules(item))
            continue;
        if (item.recoveredRuleSets.isEmpty() && m_repository) {
            const TransferPlanner::ItemRules rules = TransferPlanner::resolveRules(item, m_repository);
            item.recoveredRuleSets = rules.ruleSetsJson;
            item.recoveredDictionaries = rules.dictionariesJson;
        }
        if (!firstTaken && !item.recoveredRuleSets.isEmpty()) {
            firstTaken = true;
            ruleSets = item.recoveredRuleSets;
            dictionaries = item.recoveredDictionaries;
        }
    }

    const ReservationKind kind = m_items.isEmpty() ? ReservationKind::Transfer : m_items.first().kind;
    if (!TransferRecoveryJournal::begin(m_items, ruleSets, dictionaries, kind, firstPeerOf(m_items)))
        return false;
    m_journalId = TransferRecoveryJournal::currentExecutionId();
    return !m_journalId.isEmpty();
}

// ---- the run ----------------------------------------------------------------

void ReservationQueueRunner::runNext()
{
    if (m_cancelRequested.load()) {
        finish(false, true, tr("予約の実行をキャンセルしました。"));
        return;
    }
    if (m_currentIndex >= m_items.size()) {
        finish(true, false, tr("予約の実行が完了しました。"));
        return;
    }
    const TransferReservationItem item = m_items.at(m_currentIndex);
    const ReservationDispatchTarget target = reservationDispatchTarget(item);
    qInfo().noquote() << QStringLiteral("[Reservation] start kind=%1 dispatch=%2 source=%3 destination=%4")
                             .arg(item.kind == ReservationKind::SortDistribution ? QStringLiteral("SortDistribution")
                                                                                 : QStringLiteral("Transfer"),
                                  reservationDispatchTargetName(target),
                                  !item.sourceEndpointIds.isEmpty() ? item.sourceEndpointIds.join(QLatin1Char(','))
                                                                    : item.sourcePaths.join(QLatin1Char(',')),
                                  !item.destinationEndpointId.trimmed().isEmpty() ? item.destinationEndpointId
                                                                                  : item.destinationDir);
    emit statusChanged(tr("予約 %1 / %2 を実行中").arg(m_currentIndex + 1).arg(m_items.size()));
    switch (target) {
    case ReservationDispatchTarget::EndpointTransfer:
        startEndpointTransferItem(item);
        break;
    case ReservationDispatchTarget::EndpointSort:
        startEndpointSortItem(item);
        break;
    default:
        startLocalItem(item);
        break;
    }
}

void ReservationQueueRunner::startLocalItem(const TransferReservationItem &item)
{
    m_localPlanPending = true;
    TransferExecutionManager::instance()->startReservationPlanning({item}, m_repository, SortOptions(),
                                                                   TransferPostAction::None, m_store.data());
}

void ReservationQueueRunner::startEndpointTransferItem(const TransferReservationItem &item)
{
    QList<FileEndpointId> sources;
    FileEndpointId destination;
    if (!decodeReservationEndpoints(item, &sources, &destination)) {
        failWith(tr("予約 %1: 転送元または転送先が無効です。").arg(m_currentIndex + 1));
        return;
    }
    bool allLocal = true;
    bool allLan = true;
    QString device;
    for (const FileEndpointId &source : sources) {
        if (source.isLan()) {
            allLocal = false;
            if (device.isNull())
                device = source.deviceId;
            else if (source.deviceId != device)
                allLan = false;
        } else {
            allLan = false;
        }
    }
    if (!allLocal && !allLan) {
        failWith(tr("混在したコピー元は扱えません。"));
        return;
    }
    if (allLan && destination.isLan()) {
        if (destination.deviceId != device) {
            failWith(tr("異なる相手PC同士のコピーは今回未対応です。"));
            return;
        }
        FileEndpointOps *ops = FileEndpointOps::instance();
        m_opsStartInCall = true;
        m_earlyOpsReports.clear();
        const QString id = item.operation == TransferOperation::Move
                               ? ops->moveItems(sources, destination, item.conflictPolicy)
                               : ops->copyItems(sources, destination, item.conflictPolicy);
        m_opsStartInCall = false;
        if (id.isEmpty()) {
            m_earlyOpsReports.clear();
            failWith(tr("LAN転送を開始できませんでした。"));
            return;
        }
        m_opsRequestId = id;
        takeEarlyReport(&m_earlyOpsReports, &m_opsRequestId);
        return;
    }
    if (!m_lanTransferUi) {
        failWith(tr("LAN転送を開始できませんでした。"));
        return;
    }
    // Set first: the controller may settle inside the call.
    m_reservedTransferPending = true;
    const int index = m_currentIndex;
    const bool started = m_lanTransferUi->startReservedEndpointTransfer(
        sources, destination, item.operation == TransferOperation::Move, item.conflictPolicy);
    if (!started && m_running && m_currentIndex == index && m_reservedTransferPending) {
        m_reservedTransferPending = false;
        failWith(tr("LAN転送を開始できませんでした。"));
    }
}

void ReservationQueueRunner::startEndpointSortItem(const TransferReservationItem &item)
{
    QList<FileEndpointId> sources;
    FileEndpointId destination;
    if (!decodeReservationEndpoints(item, &sources, &destination)) {
        failWith(tr("予約 %1: 転送元または転送先が無効です。").arg(m_currentIndex + 1));
        return;
    }
    const QString noRules = tr("予約 %1: 振り分け条件セットを1つ以上選択してください。").arg(m_currentIndex + 1);
    if (item.applySortRules && item.selectedRuleSetIds.isEmpty() && item.recoveredRuleSets.isEmpty()) {
        failWith(noRules);
        return;
    }
    QJsonArray ruleSets;
    QJsonArray dictionaries;
    if (!item.recoveredRuleSets.isEmpty()) {
        ruleSets = item.recoveredRuleSets;
        dictionaries = item.recoveredDictionaries;
    } else if (m_repository) {
        SortRuleSnapshot::capture(m_repository, item.selectedRuleSetIds, &ruleSets, &dictionaries);
    }
    if (ruleSets.isEmpty()) {
        failWith(noRules);
        return;
    }
    m_sortStartInCall = true;
    m_earlySortReports.clear();
    const QString id = EndpointSortCoordinator::instance()->start(sources, destination,
                                                                  item.operation == TransferOperation::Move, ruleSets,
                                                                  dictionaries, item.conflictPolicy);
    m_sortStartInCall = false;
    if (id.isEmpty()) {
        m_earlySortReports.clear();
        failWith(tr("振り分けを開始できませんでした。"));
        return;
    }
    m_sortRequestId = id;
    takeEarlyReport(&m_earlySortReports, &m_sortRequestId);
}

// A report that came inside the starting call is handled now, exactly as a
// later report of the same request would be.
void ReservationQueueRunner::takeEarlyReport(QList<EarlyReport> *reports, QString *requestId)
{
    const QList<EarlyReport> early = *reports;
    reports->clear();
    for (const EarlyReport &report : early) {
        if (report.requestId == *requestId) {
            requestId->clear();
            settleRequest(report.ok, report.message);
            return;
        }
    }
}

// ---- local hand-off -----------------------------------------------------------

bool ReservationQueueRunner::takeLocalPlan()
{
    if (!m_running || !m_localPlanPending)
        return false;
    m_localPlanPending = false;
    return true;
}

void ReservationQueueRunner::markLocalTransferStarted()
{
    // A transfer that already reported its end (it may finish before the
    // caller gets here) is not waited for again.
    if (m_running)
        m_localTransferStarted = true;
}

void ReservationQueueRunner::onLocalPlanFailed(const QString &message)
{
    if (!m_running)
        return;
    m_localPlanPending = false;
    failWith(message.isEmpty() ? tr("転送を実行できませんでした。") : message);
}

void ReservationQueueRunner::onLocalPlanAborted()
{
    if (!m_running)
        return;
    m_localPlanPending = false;
    finish(false, true, tr("予約の実行をキャンセルしました。"));
}

// ---- completion slots -------------------------------------------------------

void ReservationQueueRunner::onLocalTransferFinished(bool success, bool cancelled, const QString &message)
{
    if (!m_running || !m_localTransferStarted)
        return;
    m_localTransferStarted = false;
    // The manager reports the end before its transfer thread has stopped,
    // and refuses a new planning until then: the next item waits for it.
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (success && !cancelled && !m_cancelRequested.load() && (manager->isRunning() || manager->isPlanning())) {
        m_awaitingManagerIdle = true;
        return;
    }
    settleFlagged(success, cancelled, message);
}

void ReservationQueueRunner::onReservedEndpointTransferSettled(bool success, bool cancelled, const QString &message)
{
    if (!m_running || !m_reservedTransferPending)
        return;
    m_reservedTransferPending = false;
    settleFlagged(success, cancelled, message);
}

void ReservationQueueRunner::onEndpointSortFinished(const QString &requestId, bool ok, const QString &errorCode,
                                                    const QString &message)
{
    Q_UNUSED(errorCode);
    if (!m_running)
        return;
    if (m_sortStartInCall && m_sortRequestId.isEmpty()) {
        m_earlySortReports.append({requestId, ok, message});
        return;
    }
    if (m_sortRequestId.isEmpty() || m_sortRequestId != requestId)
        return;
    m_sortRequestId.clear();
    settleRequest(ok, message);
}

void ReservationQueueRunner::onEndpointOpsFinished(const QString &requestId, bool ok, const QString &errorCode,
                                                   const QString &message)
{
    Q_UNUSED(errorCode);
    if (!m_running)
        return;
    if (m_opsStartInCall && m_opsRequestId.isEmpty()) {
        m_earlyOpsReports.append({requestId, ok, message});
        return;
    }
    if (m_opsRequestId.isEmpty() || m_opsRequestId != requestId)
        return;
    m_opsRequestId.clear();
    settleRequest(ok, message);
}

void ReservationQueueRunner::settleFlagged(bool success, bool cancelled, const QString &message)
{
    if (cancelled || m_cancelRequested.load()) {
        finish(false, true, message.isEmpty() ? tr("予約の実行をキャンセルしました。") : message);
    } else if (success) {
        ++m_currentIndex;
        runNext();
    } else {
        failWith(message.isEmpty() ? tr("予約の実行に失敗しました。") : message);
    }
}

void ReservationQueueRunner::settleRequest(bool ok, const QString &message)
{
    const QString cancelledText = message.isEmpty() ? tr("予約の実行をキャンセルしました。") : message;
    if (m_cancelRequested.load()) {
        finish(false, true, cancelledText);
    } else if (ok) {
        ++m_currentIndex;
        runNext();
    } else if (message.contains(QStringLiteral("キャンセル"))) {
        finish(false, true, cancelledText);
    } else {
        failWith(message.isEmpty() ? tr("予約の実行に失敗しました。") : message);
    }
}

// ---- cancel and finish --------------------------------------------------------

void ReservationQueueRunner::cancel()
{
    m_cancelRequested.store(true);
    TransferExecutionManager::instance()->requestEmergencyStop();
    EndpointSortCoordinator::instance()->cancel();
    if (m_lanTransferUi)
        m_lanTransferUi->cancelCurrent();
    if (m_awaitingManagerIdle && m_running && !TransferExecutionManager::instance()->isRunning()) {
        m_awaitingManagerIdle = false;
        finish(false, true, tr("予約の実行をキャンセルしました。"));
        return;
    }
    if (m_localPlanPending && m_running) {
        m_localPlanPending = false;
        finish(false, true, tr("予約の実行をキャンセルしました。"));
    }
}

void ReservationQueueRunner::finish(bool success, bool cancelled, const QString &message)
{
    if (!m_running)
        return;
    // Only this run's own journal goes: a leftover that could not be
    // replaced belongs to another run and waits for the next start.
    if (!m_journalId.isEmpty() && TransferRecoveryJournal::currentExecutionId() == m_journalId) {
        TransferRecoveryJournal::updatePhase(QStringLiteral("finishing"));
        TransferRecoveryJournal::clear();
    }
    m_journalId.clear();
    TransferExecutionManager::instance()->setQueuedRunActive(false);

    if (success && !cancelled && m_store)
        m_store->removeEquivalentItems(m_items);

    const TransferPostAction post = loadPersistedTransferPostAction();
    m_running = false;
    m_awaitingManagerIdle = false;
    m_localPlanPending = false;
    m_localTransferStarted = false;
    m_reservedTransferPending = false;
    m_sortRequestId.clear();
    m_opsRequestId.clear();

    emit statusChanged(QString());
    emit finished(success, cancelled, message, post);

    // A listener may have started the next run from the finished signal.
    if (m_running)
        return;
    m_items.clear();
    m_repository = nullptr;
    m_store = nullptr;
    m_dialogParent = nullptr;
    m_postAction = TransferPostAction::None;
    m_currentIndex = 0;
}
