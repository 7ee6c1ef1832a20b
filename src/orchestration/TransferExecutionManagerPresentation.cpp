// The manager's presentation and the program's lifetime around a run: the
// progress window and when it shows, the main window's return, when the
// program may end, the stall watchdog with its dialog, and the power step.
#include "orchestration/TransferExecutionManager.h"

#include "app/AppSettingsStore.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/ProgressWindowHost.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferProgressTexts.h"
#include "orchestration/TransferProgressWindow.h"
#include "orchestration/TransferReservationWorker.h"
#include "orchestration/TransferStallDialog.h"
#include "reservations/TransferPreferences.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {
std::function<void()> g_managerQuitFunction;
} // namespace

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
                        .arg(m_lastProgress.fileName, QString::number(written), QString::number(size),
                             QString::number(idle), m_lastProgress.destinationPath));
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
            appendWindowLog(QStringLiteral("[Power] command=%1").arg(result.commandLine));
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
