#include "lan/ui/LanTransferUiController.h"

#include "collection/CollectionService.h"
#include "lan/protocol/LanDiagnosticLog.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanActivityToast.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/ProgressWindowHost.h"
#include "orchestration/TransferClock.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferStallDialog.h"
#include "reservations/TransferPreferences.h"
#include "settings/SettingsAccessors.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>

#include <algorithm>

const QString LanTransferUiController::kProgressWindowKey = QStringLiteral("progress.lan");

namespace {

// Preparation statuses: the window shows the planning page for them.
bool lanUiIsPreparationStatus(TransferSessionStatus status)
{
    switch (status) {
    case TransferSessionStatus::Connecting:
    case TransferSessionStatus::Preparing:
    case TransferSessionStatus::WaitingAccept:
    case TransferSessionStatus::SendingManifest:
    case TransferSessionStatus::WaitingManifestReady:
    case TransferSessionStatus::ReceivingManifest:
    case TransferSessionStatus::ValidatingManifest:
        return true;
    default:
        return false;
    }
}

bool lanUiIsTransferStatus(TransferSessionStatus status)
{
    return status == TransferSessionStatus::Transferring || status == TransferSessionStatus::Completing
        || status == TransferSessionStatus::Success || status == TransferSessionStatus::WaitingCompleteAck;
}

bool lanUiIsTransferDirection(TransferDirection direction)
{
    return direction == TransferDirection::Send || direction == TransferDirection::Receive
        || direction == TransferDirection::RemoteOperation;
}

// The LAN snapshot writes its overall and file texts with their captions
// ("全体: ", "進捗: "), and the window puts its own caption in front: the
// snapshot's caption is taken off so the window does not show it twice.
QString lanUiWithoutCaption(const QString &text, const char *pattern)
{
    const QString translated = QCoreApplication::translate("QObject", pattern);
    const QString caption = translated.left(translated.indexOf(QLatin1String("%1")));
    if (!caption.isEmpty() && text.startsWith(caption))
        return text.mid(caption.size());
    return text;
}

ProgressInfo lanUiWindowProgress(const TransferProgressState &state)
{
    ProgressInfo info = state.toProgressInfo();
    info.overallText = lanUiWithoutCaption(info.overallText, "全体: %1 / %2  %3%");
    info.fileProgressText = lanUiWithoutCaption(info.fileProgressText, "進捗: %1 / %2");
    return info;
}

bool lanUiDistributionRunning()
{
    return EndpointSortCoordinator::instance()->isBusy();
}

} // namespace

LanTransferUiController::LanTransferUiController(QWidget *host, QObject *parent)
    : ReservedEndpointTransferHandler(parent)
    , m_host(host)
    , m_clock(TransferClock::system())
    , m_windowHost(ProgressWindowHost::standalone())
{
    m_closeWindowTimer = new QTimer(this);
    m_closeWindowTimer->setSingleShot(true);
    m_closeWindowTimer->setTimerType(Qt::PreciseTimer);
    connect(m_closeWindowTimer, &QTimer::timeout, this, &LanTransferUiController::onCloseWindowDeadline);
    m_snoozeTimer = new QTimer(this);
    m_snoozeTimer->setSingleShot(true);
    m_snoozeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_snoozeTimer, &QTimer::timeout, this, &LanTransferUiController::onSnoozeDeadline);
    connectSources();
}

LanTransferUiController::~LanTransferUiController()
{
    if (m_enumerationCancel)
        m_enumerationCancel->store(true);
    if (m_collectionToast)
        m_collectionToast->deleteLater();
    if (m_stallDialog)
        delete m_stallDialog.data();
    refusePairingPrompts();
    if (m_progressWindow) {
        m_windowHost->unregisterWindow(kProgressWindowKey);
        disconnect(m_progressWindow, nullptr, this, nullptr);
        m_progressWindow->dismissWithoutQuitting();
    }
}

void LanTransferUiController::connectSources()
{
    LanTransferManager *manager = LanTransferManager::instance();
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    CollectionService *collection = CollectionService::instance();

    connect(manager, &LanTransferManager::pairingPrompt, this, &LanTransferUiController::onPairingPrompt);
    connect(manager, &LanTransferManager::pairingPromptEnded, this, &LanTransferUiController::onPairingPromptEnded);
    connect(manager, &LanTransferManager::pairingFinished, this, &LanTransferUiController::onPairingFinished);
    connect(manager, &LanTransferManager::rePairingNeeded, this, &LanTransferUiController::onRePairingNeeded);
    connect(FileEndpointOps::instance(), &FileEndpointOps::finished, this,
            &LanTransferUiController::onEndpointOpFinished);
    connect(manager, &LanTransferManager::incomingOffer, this, &LanTransferUiController::onIncomingOffer);
    connect(manager, &LanTransferManager::conflictAskNeeded, this, &LanTransferUiController::onConflictAskNeeded);
    connect(manager, &LanTransferManager::progressUpdated, this, &LanTransferUiController::onProgressUpdated);
    connect(manager, &LanTransferManager::transferFinished, this, &LanTransferUiController::onTransferFinished);
    connect(manager, &LanTransferManager::logLine, this, &LanTransferUiController::passLogLine);
    connect(coordinator, &EndpointSortCoordinator::logLine, this, &LanTransferUiController::passLogLine);
    connect(coordinator, &EndpointSortCoordinator::localRefreshRequested, this,
            &LanTransferUiController::localDirectoryRefreshRequested);
    connect(coordinator, &EndpointSortCoordinator::remoteRefreshRequested, this,
            &LanTransferUiController::remoteDirectoryRefreshRequested);
    connect(coordinator, &EndpointSortCoordinator::progress, this, &LanTransferUiController::onDistributionProgress);
    connect(coordinator, &EndpointSortCoordinator::finished, this, &LanTransferUiController::onDistributionFinished);
    connect(collection, &CollectionService::logLine, this, &LanTransferUiController::logLine);
    connect(collection, &CollectionService::backgroundNotice, this,
            &LanTransferUiController::showCollectionBackgroundToast);
    connect(collection, &CollectionService::progress, this, &LanTransferUiController::onCollectionProgress);
    connect(collection, &CollectionService::finished, this, &LanTransferUiController::onCollectionFinished);
    connect(manager, &LanTransferManager::securityEvent, this, &LanTransferUiController::onSecurityEvent);
    // The answers to a download move's deletes on the peer.
    connect(manager, &LanTransferManager::fsOpFinished, this, &LanTransferUiController::onMoveDeleteFinished);
}

void LanTransferUiController::passLogLine(const QString &line)
{
    if (LanDiagnosticLog::isDiagnostic(line)) {
        LanDiagnosticLog::append(line);
        return;
    }
    emit logLine(line);
}

// ---- seams --------------------------------------------------------------------

void LanTransferUiController::setClock(const TransferClock *clock)
{
    m_clock = clock ? clock : TransferClock::system();
    if (m_progressWindow)
        m_progressWindow->setClock(m_clock);
}

void LanTransferUiController::setWindowHost(ProgressWindowHost *windowHost)
{
    ProgressWindowHost *next = windowHost ? windowHost : ProgressWindowHost::standalone();
    if (next == m_windowHost)
        return;
    refusePairingPrompts();
    if (m_progressWindow) {
        m_windowHost->unregisterWindow(kProgressWindowKey);
        next->registerWindow(kProgressWindowKey, m_progressWindow);
    }
    m_windowHost = next;
}

qint64 LanTransferUiController::nowMs() const
{
    return m_clock->monotonicMs();
}

// A deadline lives on the clock; its timer only wakes the controller. A set
// clock that has not reached the time yet leaves the deadline pending until
// runDueDeadlines is called after the clock moved.
void LanTransferUiController::armDeadlineTimer(QTimer *timer, qint64 dueMs)
{
    if (!timer)
        return;
    const qint64 remaining = std::max<qint64>(0, dueMs - nowMs());
    timer->start(int(std::min<qint64>(remaining, 24LL * 3600 * 1000)));
}

void LanTransferUiController::runDueDeadlines()
{
    const qint64 now = nowMs();
    if (m_snoozeUntilMs >= 0 && now >= m_snoozeUntilMs)
        onSnoozeDeadline();
    if (m_closeWindowDueMs >= 0 && now >= m_closeWindowDueMs)
        onCloseWindowDeadline();
    if (m_remoteDismissDueMs >= 0 && now >= m_remoteDismissDueMs)
        onRemoteDismissDeadline();
}

// ---- queries ------------------------------------------------------------------

bool LanTransferUiController::isTransferBusy() const
{
    return LanTransferManager::instance()->isTransferBusy();
}

bool LanTransferUiController::isJobBusy() const
{
    return lanUiDistributionRunning() || CollectionService::instance()->isRunning()
        || LanTransferManager::instance()->isTransferBusy();
}

bool LanTransferUiController::isBusy() const
{
    return isJobBusy();
}

TransferProgressWindow *LanTransferUiController::progressWindow() const
{
    return m_progressWindow.data();
}

TransferStallDialog *LanTransferUiController::stallDialog() const
{
    return m_stallDialog.data();
}

LanActivityToast *LanTransferUiController::collectionToast() const
{
    return m_collectionToast.data();
}

void LanTransferUiController::setActivity(const QString &text)
{
    m_activityText = text;
    emit activityChanged();
}

void LanTransferUiController::clearActivity()
{
    m_activityText.clear();
    emit activityChanged();
}

// setPlanning and resetForRun put their own default titles up; the job's
// title is set after them and kept as the window's job title.
void LanTransferUiController::applyWindowTitle(const QString &title)
{
    if (!m_progressWindow)
        return;
    m_progressWindow->setJobTitle(title);
    m_progressWindow->setWindowTitle(title);
}

// ---- the window ---------------------------------------------------------------

void LanTransferUiController::ensureProgressWindow()
{
    if (m_progressWindow)
        return;
    auto *window = new TransferProgressWindow(nullptr);
    window->setClock(m_clock);
    m_progressWindow = window;
    window->setWindowTitle(tr("LAN転送進捗 - Pelmora"));
    window->setPostAction(loadDefaultTransferPostAction());
    connect(window, &TransferProgressWindow::emergencyStopRequested, LanTransferManager::instance(),
            &LanTransferManager::cancelCurrent);
    connect(window, &TransferProgressWindow::postActionChanged, this,
            [](TransferPostAction action) { persistTransferPostAction(action); });
    m_windowHost->registerWindow(kProgressWindowKey, window);
    // The host may have been replaced since; unregister from the one now set.
    connect(window, &QObject::destroyed, this, [this]() { m_windowHost->unregisterWindow(kProgressWindowKey); });
}

TransferWindowRole LanTransferUiController::resolveWindowRole(const TransferProgressState &state) const
{
    if (state.windowRole == int(TransferWindowRole::Sender) || state.windowRole == int(TransferWindowRole::Receiver))
        return TransferWindowRole(state.windowRole);
    if (state.windowRole != 0)
        return TransferWindowRole::Sender; // an unknown role is a job of this PC
    if (lanUiDistributionRunning())
        return TransferWindowRole::Sender;
    if (m_currentRole != TransferWindowRole::Unset)
        return m_currentRole;
    return TransferWindowRole::Sender;
}

bool LanTransferUiController::hostIsMinimized() const
{
    if (m_host) {
        const QWidget *top = m_host->window();
        return top && top->isMinimized();
    }
    return m_windowHost->isHostMinimized();
}

void LanTransferUiController::presentProgressWindow(TransferWindowRole role, bool userInitiated)
{
    ensureProgressWindow();
    if (!m_progressWindow)
        return;
    m_currentRole = role;
    m_progressWindow->setParticipantRole(role);

    PelmoraNotificationRouter *router = PelmoraNotificationRouter::instance();
    const bool autoShowOn = progressWindowAutoShowEnabled(m_autoShowKind);
    const auto noticeRule = [this, router]() {
        if (router->shouldSuppressProgressAutoShow() || m_autoShowNoticeLogged)
            return;
        m_autoShowNoticeLogged = true;
        emit logLine(tr("転送を開始しました。進捗ウィンドウは自動では開きません。"));
    };

    if (CollectionService::instance()->suppressesProgressAutoShow() && role == TransferWindowRole::Sender
        && !userInitiated) {
        if (autoShowOn) {
            if (m_progressRevealedByUser && !router->shouldSuppressProgressAutoShow())
                m_progressWindow->ensureVisible();
        } else if (m_progressRevealedByUser) {
            noticeRule();
        }
        return;
    }

    if (userInitiated) {
        m_progressWindow->ensureVisible();
        return;
    }
    if (!autoShowOn) {
        noticeRule();
        return;
    }
    if (router->shouldSuppressProgressAutoShow())
        return;
    if (role != TransferWindowRole::Receiver) {
        m_progressWindow->ensureVisible();
        return;
    }
    if (hostIsMinimized())
        return;
    m_progressWindow->showPassive();
}

void LanTransferUiController::revealProgressWindow()
{
    m_progressRevealedByUser = true;
    m_windowHost->noteUserReveal(kProgressWindowKey);
    presentProgressWindow(m_currentRole == TransferWindowRole::Unset ? TransferWindowRole::Sender : m_currentRole,
                          true);
}

// ---- receiver dismissal and the close-window action ------------------------------

void LanTransferUiController::scheduleRemoteProgressDismiss(const QString &key, bool waitWhileActive)
{
    if (m_remoteDismissTimer) {
        m_remoteDismissTimer->stop();
        m_remoteDismissTimer->deleteLater();
    }
    m_pendingDismissKey = key;
    m_remoteDismissWaitWhileActive = waitWhileActive;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    m_remoteDismissTimer = timer;
    m_remoteDismissDueMs = nowMs() + (waitWhileActive ? kReceiverProblemDismissMs : kReceiverCleanDismissMs);
    connect(timer, &QTimer::timeout, this, [this, timer]() {
        if (timer != m_remoteDismissTimer)
            return;
        if (m_remoteDismissDueMs >= 0 && nowMs() < m_remoteDismissDueMs) {
            // The clock has not reached the time (a set clock): wait for it.
            armDeadlineTimer(timer, m_remoteDismissDueMs);
            return;
        }
        onRemoteDismissDeadline();
    });
    armDeadlineTimer(timer, m_remoteDismissDueMs);
}

void LanTransferUiController::onRemoteDismissDeadline()
{
    m_remoteDismissDueMs = -1;
    const QString key = m_pendingDismissKey;
    if (key.isEmpty() && !m_remoteDismissTimer)
        return;
    if (m_remoteDismissWaitWhileActive && m_progressWindow && m_progressWindow->isActiveWindow()) {
        scheduleRemoteProgressDismiss(key, true);
        return;
    }
    dismissRemoteProgressWindow();
}

void LanTransferUiController::dismissRemoteProgressWindow()
{
    m_pendingDismissKey.clear();
    m_remoteDismissDueMs = -1;
    if (m_remoteDismissTimer) {
        m_remoteDismissTimer->stop();
        m_remoteDismissTimer->deleteLater();
        m_remoteDismissTimer = nullptr;
    }
    if (m_stallDialog) {
        m_stallDialog->hide();
        m_stallDialog->deleteLater();
        m_stallDialog = nullptr;
    }
    if (m_progressWindow) {
        TransferProgressWindow *window = m_progressWindow.data();
        m_progressWindow = nullptr;
        disconnect(window, nullptr, this, nullptr);
        m_windowHost->unregisterWindow(kProgressWindowKey);
        window->dismissWithoutQuitting();
    }
}

void LanTransferUiController::scheduleCloseWindowDismiss()
{
    m_closeWindowTarget = m_progressWindow;
    m_closeWindowDueMs = nowMs() + kCloseWindowDismissMs;
    armDeadlineTimer(m_closeWindowTimer, m_closeWindowDueMs);
}

void LanTransferUiController::onCloseWindowDeadline()
{
    if (m_closeWindowDueMs < 0)
        return;
    if (nowMs() < m_closeWindowDueMs) {
        armDeadlineTimer(m_closeWindowTimer, m_closeWindowDueMs);
        return;
    }
    m_closeWindowDueMs = -1;
    m_closeWindowTimer->stop();
    TransferProgressWindow *window = m_closeWindowTarget.data();
    m_closeWindowTarget = nullptr;
    if (!window || !window->isVisible() || LanTransferManager::instance()->isTransferBusy()
        || CollectionService::instance()->isRunning() || lanUiDistributionRunning()
        || window->postAction() != TransferPostAction::CloseWindow)
        return;
    if (window == m_progressWindow) {
        m_progressWindow = nullptr;
        m_windowHost->unregisterWindow(kProgressWindowKey);
    }
    disconnect(window, nullptr, this, nullptr);
    window->dismissWithoutQuitting();
}

// ---- LAN job progress -------------------------------------------------------------

void LanTransferUiController::onProgressUpdated(const TransferProgressState &state)
{
    if (!lanUiIsTransferDirection(state.direction))
        return;
    const bool distribution = lanUiDistributionRunning();
    m_autoShowKind = (distribution || state.collectionSorts) ? ProgressAutoShowKind::Sort : ProgressAutoShowKind::Lan;
    const TransferWindowRole role = resolveWindowRole(state);
    m_currentRole = role;
    if (!state.requestId.trimmed().isEmpty())
        m_remoteJobKey = state.requestId;

    const TransferSessionStatus status = state.status;
    if (role == TransferWindowRole::Receiver
        && (status == TransferSessionStatus::Success || status == TransferSessionStatus::Failed
            || status == TransferSessionStatus::Cancelled || status == TransferSessionStatus::OutcomeUnknown))
        return;

    bool preparation;
    if (lanUiIsPreparationStatus(status))
        preparation = true;
    else if (distribution)
        preparation = !(lanUiIsTransferStatus(status) || state.phase == PlanningPhase::Transferring);
    else
        preparation = state.phase == PlanningPhase::ExchangingManifest && !lanUiIsTransferStatus(status);

    presentProgressWindow(role, m_progressRevealedByUser);
    if (!m_progressWindow)
        return;

    if (preparation) {
        if (!m_progressWindow->isPlanning()) {
            m_progressWindow->resetForPlanning(std::max(1, int(state.totalFiles)));
            m_progressWindow->setPlanning(true);
        }
        TransferPlanningProgress planning;
        planning.current = state.completedFiles;
        planning.total = state.totalFiles;
        planning.stage = state.message;
        planning.processingLocation = state.processingLocation;
        planning.directionText = state.title.isEmpty() ? state.peerName : state.title;
        planning.phase = PlanningPhase::ExchangingManifest;
        m_progressWindow->applyPlanningProgress(planning);
        setActivity(state.message.isEmpty() ? tr("振り分け準備中") : state.message);
        return;
    }

    if (m_progressWindow->isPlanning()) {
        m_progressWindow->setPlanning(false);
        m_progressWindow->resetForRun(std::max(1, int(state.totalFiles)), state.totalBytes);
        m_progressWindow->setRunning(true);
        applyWindowTitle(tr("LAN転送進捗 - Pelmora"));
    }
    m_progressWindow->applyProgress(lanUiWindowProgress(state));
    if (state.direction == TransferDirection::Receive)
        setActivity(tr("受信中"));
    else if (state.direction == TransferDirection::Send)
        setActivity(tr("送信中"));
    else
        setActivity(state.message.isEmpty() ? tr("リモート操作中") : state.message);

    raiseStallWarning(state);
}

void LanTransferUiController::raiseStallWarning(const TransferProgressState &state)
{
    // The snooze ends on the clock even when its timer has not fired yet.
    if (m_stallWarningSnoozed && m_snoozeUntilMs >= 0 && nowMs() >= m_snoozeUntilMs)
        onSnoozeDeadline();
    if (!SettingsAccessors::loadStallDetectionEnabled() || state.status != TransferSessionStatus::Transferring
        || state.idleSeconds < SettingsAccessors::loadStallWarningSeconds() || m_stallWarningSnoozed
        || m_currentRole != TransferWindowRole::Sender)
        return;
    if (!m_stallDialog) {
        auto *dialog = new TransferStallDialog(m_progressWindow);
        dialog->setLanMode(true);
        connect(dialog, &TransferStallDialog::waitMoreRequested, this, &LanTransferUiController::onStallWaitMore);
        connect(dialog, &TransferStallDialog::cancelAllRequested, this, &LanTransferUiController::onStallCancelAll);
        m_stallDialog = dialog;
    }
    // The percent of the file that is stuck: its done bytes over its size.
    const qint64 fileSize = state.currentFileTotalBytes;
    const int percent = fileSize > 0 ? int(std::clamp<qint64>(state.currentFileBytes * 100 / fileSize, 0, 100)) : 0;
    m_stallDialog->updateSnapshot(state.currentFileName, state.completedBytes, state.totalBytes, percent,
                                  effectiveTransferSpeedBps(state), state.idleSeconds, state.peerName);
    m_stallDialog->show();
    m_stallDialog->raise();
}

void LanTransferUiController::onStallWaitMore()
{
    m_stallWarningSnoozed = true;
    if (m_stallDialog)
        m_stallDialog->hide();
    m_snoozeUntilMs = nowMs() + qint64(SettingsAccessors::loadStallWarningSeconds()) * 1000;
    armDeadlineTimer(m_snoozeTimer, m_snoozeUntilMs);
}

void LanTransferUiController::onSnoozeDeadline()
{
    if (m_snoozeUntilMs >= 0 && nowMs() < m_snoozeUntilMs) {
        armDeadlineTimer(m_snoozeTimer, m_snoozeUntilMs);
        return;
    }
    m_snoozeUntilMs = -1;
    m_snoozeTimer->stop();
    m_stallWarningSnoozed = false;
}

void LanTransferUiController::onStallCancelAll()
{
    LanTransferManager::instance()->cancelCurrent();
    if (m_stallDialog)
        m_stallDialog->hide();
}

// ---- distribution, endpoint operations and collection ------------------------------

void LanTransferUiController::onDistributionProgress(const TransferProgressState &state)
{
    m_currentRole = TransferWindowRole::Sender;
    m_autoShowKind = ProgressAutoShowKind::Sort;
    presentProgressWindow(TransferWindowRole::Sender, m_progressRevealedByUser);
    if (!m_progressWindow)
        return;
    if (state.phase == PlanningPhase::Transferring
        || (state.phase == PlanningPhase::None && state.status == TransferSessionStatus::Transferring)) {
        m_progressWindow->setPlanning(false);
        m_progressWindow->setRunning(true);
        applyWindowTitle(tr("LAN転送進捗 - Pelmora"));
        m_progressWindow->applyProgress(lanUiWindowProgress(state));
        setActivity(state.message);
        return;
    }
    if (state.phase == PlanningPhase::None)
        return;
    TransferPlanningProgress planning = beginPlanningProgress(state);
    planning.directionText = state.title;
    m_progressWindow->applyPlanningProgress(planning);
    setActivity(state.message.isEmpty() ? tr("振り分け準備中") : state.message);
}

// Puts the window in its planning face (once) and fills what every
// planning state shows alike.
TransferPlanningProgress LanTransferUiController::beginPlanningProgress(const TransferProgressState &state)
{
    if (!m_progressWindow->isPlanning()) {
        m_progressWindow->resetForPlanning(std::max(1, int(state.totalFiles)));
        m_progressWindow->setPlanning(true);
    }
    TransferPlanningProgress planning;
    planning.current = state.completedFiles;
    planning.total = state.totalFiles;
    planning.phase = state.phase;
    planning.stage = state.message;
    planning.processingLocation = state.processingLocation;
    return planning;
}

// A failure whose message says it was cancelled is shown as cancelled.
void LanTransferUiController::finishSideJobWindow(bool success, const QString &message, const QString &successText,
                                                  const QString &failureText)
{
    const QString text = !message.isEmpty() ? message : (success ? successText : failureText);
    const bool cancelled = !success && message.contains(QStringLiteral("キャンセル"));
    m_progressWindow->showCompletion(success, cancelled, text, false);
    m_progressWindow->setRunning(false);
}

void LanTransferUiController::onDistributionFinished(const QString &, bool success, const QString &,
                                                     const QString &message, const QString &, const QString &,
                                                     const QString &)
{
    if (m_progressWindow && m_progressWindow->isVisible() && !LanTransferManager::instance()->isTransferBusy()) {
        m_progressWindow->setPlanning(false);
        finishSideJobWindow(success, message, tr("振り分けが完了しました。"), tr("振り分けに失敗しました。"));
    }
    clearActivity();
}

void LanTransferUiController::onEndpointOpFinished(const QString &, bool success, const QString &,
                                                   const QString &message, const QString &deviceId,
                                                   const QString &shareId, const QString &relativePath)
{
    if (!deviceId.isEmpty())
        emit remoteDirectoryRefreshRequested(deviceId, shareId, relativePath);
    if (lanUiDistributionRunning())
        return;
    if (m_progressWindow && m_progressWindow->isVisible())
        finishSideJobWindow(success, message, tr("操作が完了しました。"), tr("操作に失敗しました。"));
    clearActivity();
}

void LanTransferUiController::onCollectionProgress(const TransferProgressState &state)
{
    m_autoShowKind = state.collectionSorts ? ProgressAutoShowKind::Sort : ProgressAutoShowKind::Lan;
    m_currentRole = TransferWindowRole::Sender;
    presentProgressWindow(TransferWindowRole::Sender, m_progressRevealedByUser);
    if (!m_progressWindow)
        return;
    if (state.phase == PlanningPhase::None || state.phase == PlanningPhase::Transferring) {
        m_progressWindow->setPlanning(false);
        m_progressWindow->setRunning(true);
        applyWindowTitle(tr("LAN差分回収 - Pelmora"));
        m_progressWindow->applyProgress(lanUiWindowProgress(state));
        setActivity(state.message);
        return;
    }
    TransferPlanningProgress planning = beginPlanningProgress(state);
    planning.directionText = state.title.isEmpty() ? tr("LAN差分回収") : state.title;
    planning.collectionMode = state.hasCollectionFields;
    planning.collectionFlag = state.collectionSorts;
    planning.ruleNames = state.collectionRuleSets;
    planning.secondaryLabel = state.collectionSummary;
    m_progressWindow->applyPlanningProgress(planning);
    applyWindowTitle(tr("LAN差分回収 - Pelmora"));
    setActivity(state.message.isEmpty() ? tr("差分回収準備中") : state.message);
}

void LanTransferUiController::onCollectionFinished(const QString &, bool success, const QString &message)
{
    if (m_progressWindow && m_progressWindow->isVisible() && !LanTransferManager::instance()->isTransferBusy()) {
        m_progressWindow->setPlanning(false);
        finishSideJobWindow(success, message, tr("差分回収が完了しました。"), tr("差分回収に失敗しました。"));
        if (success && m_progressWindow->postAction() == TransferPostAction::CloseWindow)
            scheduleCloseWindowDismiss();
    }
    clearActivity();
}
