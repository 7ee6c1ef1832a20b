// Direct transfers between panels: pasting and dropping copy or move items
// through the transfer thread. Requests are checked here (target present, no
// other transfer, not into itself, overwrite confirmed), planned into plain
// tasks and handed to the transfer UI controller; at the end the cut state is
// cleared and the affected panels refresh. A transfer whose checks wait for
// a share is a job of its own meanwhile: shown in the status bar, cancelled
// by a click on the activity label or by the end of the program.
#include "mainwindow/MainWindow.h"

#include "app/MessageBoxHelper.h"
#include "dialogs/ShareWaitBoxes.h"
#include "orchestration/DirectTransferCheck.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/ShareWaitingTransfers.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferPlanner.h"
#include "orchestration/TransferUiController.h"
#include "panels/FilePanelManager.h"
#include "settings/SettingsAccessors.h"
#include "transfer/engine/DirectTransferPrep.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferEnvironment.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
constexpr int kTransferMissingTargetMs = 4000;
constexpr int kTransferRefusalMs = 3000;
constexpr int kTransferWaitRefusalMs = 8000;
constexpr int kTransferFailureMs = 15000;
constexpr int kCopyFinishedMessageMs = 5000;
constexpr int kTransferListedTasks = 8;

QString transferParentFolderOf(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    const int slash = int(cleaned.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
}
} // namespace

void MainWindow::setupTransferController()
{
    m_transferUi = new TransferUiController(this);
    connect(m_transferUi, &TransferUiController::logLine, this, &MainWindow::appendApplicationLog);
    connect(m_transferUi, &TransferUiController::statusMessage, this,
            [this](const QString &text, int timeoutMs) {
                if (!text.isEmpty())
                    statusBar()->showMessage(text, timeoutMs);
            });
    connect(m_transferUi, &TransferUiController::activityChanged, this, &MainWindow::refreshActivityStatus);
    // A transfer whose share answered while another ran starts once that one has ended.
    connect(m_transferUi, &TransferUiController::activityChanged, this, &MainWindow::startHeldTransfer,
            Qt::QueuedConnection);
    m_shareWaits = new ShareWaitingTransfers(this);
    connect(m_shareWaits, &ShareWaitingTransfers::changed, this, [this] {
        showShareWaitStatus();
        refreshActivityStatus();
        noteShareWaitsInProgressWindow();
    });
    // The progress window of a transfer that runs meanwhile tells of them
    // too, once it exists.
    connect(m_transferUi, &TransferUiController::activityChanged, this, &MainWindow::noteShareWaitsInProgressWindow);
    // Another message that ends gives the bar back to the waiting job's line.
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString &message) {
        if (message.isEmpty() && m_shareWaits && !m_shareWaits->isEmpty())
            QTimer::singleShot(0, this, &MainWindow::showShareWaitStatus);
    });
    connect(m_transferUi, &TransferUiController::transferCompleted, this, &MainWindow::onTransferCompleted);
    // The progress window brings the window back, and the manager asks for
    // the state to be written before a power action.
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    connect(manager, &TransferExecutionManager::mainWindowRequested, this,
            &MainWindow::restoreFromBackgroundTransfer);
    connect(manager, &TransferExecutionManager::persistStateRequested, this, &MainWindow::flushPersistentState);
}

bool MainWindow::isTransferBusy() const
{
    // Transfers that wait for a share are not: they hold nothing that
    // another transfer needs.
    const TransferExecutionManager *manager = TransferExecutionManager::instance();
    return manager->isPlanning() || manager->isRunning() || (m_queueRunner && m_queueRunner->isRunning());
}

void MainWindow::onCopyRequested(const QStringList &sourcePaths, const QString &targetDirectory,
                                 FilePanel *targetPanel)
{
    // LAN endpoints are offered to the LAN controller first once it exists.
    startDirectFileTransfer(sourcePaths, targetDirectory, TransferOperation::Copy, targetPanel, false, false);
}

void MainWindow::onFileTransferRequested(const QStringList &sourcePaths, const QString &targetDirectory,
                                         TransferOperation operation, FilePanel *targetPanel, bool fromCutPaste)
{
    startDirectFileTransfer(sourcePaths, targetDirectory, operation, targetPanel, fromCutPaste, false);
}

void MainWindow::startDirectFileTransfer(const QStringList &sources, const QString &targetDirectory,
                                         TransferOperation operation, FilePanel *targetPanel, bool fromCutPaste,
                                         bool fromSearchResults)
{
    if (sources.isEmpty())
        return;
    if (routeLanEndpointTransfer(sources, targetDirectory, operation == TransferOperation::Move))
        return;
    const QString nativeTarget = QDir::toNativeSeparators(targetDirectory);
    if (targetDirectory.isEmpty()) {
        statusBar()->showMessage(tr("転送先フォルダが存在しません。"), kTransferMissingTargetMs);
        appendApplicationLog(tr("転送先フォルダが存在しません: %1").arg(nativeTarget));
        return;
    }
    if (isTransferBusy()) {
        statusBar()->showMessage(tr("転送が既に実行中です。"), kTransferRefusalMs);
        appendApplicationLog(tr("転送を開始できません（別の転送が実行中）。"));
        return;
    }
    // A transfer that needs a share an earlier one still waits for would
    // only queue its checks behind that one's on the share's thread.
    const QStringList shares = ShareWaitingTransfers::sharesOf(sources + QStringList{targetDirectory});
    if (const QString earlier = m_shareWaits->folderNeeding(shares); !earlier.isEmpty()) {
        const QString text =
            tr("先の転送が共有フォルダ「%1」の応答を待っているため、この転送は始めませんでした。先の転送が始まってから、もう一度実行してください。")
                .arg(QDir::toNativeSeparators(earlier));
        statusBar()->showMessage(text, kTransferWaitRefusalMs);
        appendApplicationLog(text);
        return;
    }
    const bool askOverwrite = TransferEnvironment::nameConflictPolicy() == 0;
    QPointer<FilePanel> panel(targetPanel);
    const auto proceed = [this, sources, targetDirectory, operation, panel, fromCutPaste,
                          fromSearchResults](const DirectTransferCheck::Facts &facts) {
        const QString nativeTarget = QDir::toNativeSeparators(targetDirectory);
        if (!facts.failure.isEmpty()) {
            statusBar()->showMessage(facts.failure, kTransferFailureMs);
            appendApplicationLog(facts.failure);
            // The panels on its folders read them again: a share that has
            // gone is told there, instead of rows it no longer serves.
            refreshPanelsForPaths(sources + QStringList{targetDirectory}, true);
            ShareWaitBoxes::failureNotice(this, facts.failure)->open();
            return;
        }
        if (!facts.targetIsFolder) {
            statusBar()->showMessage(tr("転送先フォルダが存在しません。"), kTransferMissingTargetMs);
            appendApplicationLog(tr("転送先フォルダが存在しません: %1").arg(nativeTarget));
            return;
        }
        // A folder copied or moved into itself would never end; refused
        // before the user is asked anything or a task exists.
        if (!facts.insideMessage.isEmpty()) {
            statusBar()->showMessage(facts.insideMessage, kTransferRefusalMs);
            appendApplicationLog(facts.insideMessage);
            return;
        }
        if (!facts.conflicts.isEmpty()
            && MessageBoxHelper::question(this, DirectTransferPrep::tr("上書き確認"),
                                          DirectTransferPrep::questionText(facts.conflicts, operation),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes) {
            appendApplicationLog(tr("転送がキャンセルされました（上書き確認）。"));
            return;
        }
        QList<TransferTask> tasks = facts.tasks;
        if (tasks.isEmpty()) {
            statusBar()->showMessage(tr("転送対象がありません。"), kTransferRefusalMs);
            appendApplicationLog(tr("転送対象がありません（存在しないパスをスキップ）。"));
            return;
        }
        // Another transfer may have started while the user was asked.
        if (isTransferBusy()) {
            statusBar()->showMessage(tr("転送が既に実行中です。"), kTransferRefusalMs);
            appendApplicationLog(tr("転送を開始できません（別の転送が実行中）。"));
            return;
        }
        // The user has just agreed to overwrite what exists.
        if (SettingsAccessors::loadNameConflictPolicy() == NameConflictPolicy::AskOverwrite) {
            for (TransferTask &task : tasks)
                task.conflictPolicy = static_cast<int>(TransferConflictPolicy::Overwrite);
        }

        m_lastTransfer.fromSearchResults = fromSearchResults;
        m_lastTransfer.fromCutPaste = fromCutPaste;
        m_lastTransfer.targetPanel = panel;
        m_lastTransfer.sourcePaths = sources;
        m_lastTransfer.targetDirectory = targetDirectory;

        const QString word = operation == TransferOperation::Move ? tr("移動") : tr("コピー");
        appendApplicationLog(tr("--- 直接%1を開始 (%2 件) ---").arg(word).arg(tasks.size()));
        appendApplicationLog(tr("転送先: %1").arg(nativeTarget));
        for (int i = 0; i < qMin(int(tasks.size()), kTransferListedTasks); ++i)
            appendApplicationLog(tr("  予定: %1").arg(QDir::toNativeSeparators(tasks.at(i).sourcePath)));
        if (tasks.size() > kTransferListedTasks)
            appendApplicationLog(tr("  ...他 %1 件").arg(tasks.size() - kTransferListedTasks));

        runPlannedTransferTasks(tasks, TransferPostAction::None, false);
    };
    // Local paths are asked at once, as always. A source or target on a
    // share is asked on a thread that may wait for it: the window goes on,
    // other transfers start meanwhile, and this one is a job of its own
    // until the share has answered.
    if (shares.isEmpty()) {
        proceed(DirectTransferCheck::gather(sources, targetDirectory, operation, askOverwrite));
        return;
    }
    const int job = m_shareWaits->add(shares, ShareWaitingTransfers::shownFolder(sources, targetDirectory));
    // The command just given is told at once, over any other message.
    m_shownShareWaitText = m_shareWaits->statusText();
    statusBar()->showMessage(m_shownShareWaitText);
    appendApplicationLog(m_shownShareWaitText);
    DirectTransferCheck::gatherElsewhere(sources, targetDirectory, operation, askOverwrite, this,
                                         [this, job, proceed](const DirectTransferCheck::Facts &facts) {
                                             // Cancelled meanwhile (by the user, or by the end of
                                             // the program): nothing is done, however late.
                                             if (!m_shareWaits->contains(job))
                                                 return;
                                             if (isTransferBusy() || m_shareWaitQuestionOpen) {
                                                 m_shareWaits->hold(job, [proceed, facts] { proceed(facts); });
                                                 return;
                                             }
                                             m_shareWaits->remove(job);
                                             proceed(facts);
                                         });
}

void MainWindow::startHeldTransfer()
{
    if (!m_shareWaits || m_shareWaitQuestionOpen || isTransferBusy())
        return;
    if (const std::function<void()> start = m_shareWaits->takeHeld())
        start();
}

void MainWindow::showShareWaitStatus()
{
    if (!m_shareWaits)
        return;
    const QString text = m_shareWaits->statusText();
    const QString shown = statusBar()->currentMessage();
    if (text.isEmpty()) {
        if (!m_shownShareWaitText.isEmpty() && shown == m_shownShareWaitText)
            statusBar()->clearMessage();
        m_shownShareWaitText.clear();
        return;
    }
    // A short message of its own (a refusal, a finished copy) is let stand;
    // the waiting job's line comes back when it ends.
    if (shown.isEmpty() || shown == m_shownShareWaitText) {
        m_shownShareWaitText = text;
        statusBar()->showMessage(text);
    }
}

void MainWindow::noteShareWaitsInProgressWindow()
{
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (!manager->isRunning() || !m_shareWaits) {
        m_notedShareWaitText.clear();
        return;
    }
    const QString text = m_shareWaits->statusText();
    if (text.isEmpty() || text == m_notedShareWaitText)
        return;
    if (manager->noteInProgressWindow(text))
        m_notedShareWaitText = text;
}

bool MainWindow::askCancelShareWaits(bool quitting)
{
    if (!m_shareWaits || m_shareWaits->isEmpty())
        return true;
    const std::unique_ptr<QMessageBox> box = ShareWaitBoxes::cancelQuestion(this, m_shareWaits->folders(), quitting);
    // While the question is up, a job whose share answers is held back.
    m_shareWaitQuestionOpen = true;
    const bool cancel = box->exec() == QMessageBox::Yes;
    m_shareWaitQuestionOpen = false;
    if (!cancel) {
        QTimer::singleShot(0, this, &MainWindow::startHeldTransfer);
        return false;
    }
    const int count = m_shareWaits->cancelAll();
    if (count > 0)
        appendApplicationLog(tr("共有フォルダの応答を待っていた転送 %1 件を取り消しました。何も転送していません。").arg(count));
    return true;
}

bool MainWindow::runPlannedTransferTasks(const QList<TransferTask> &tasks, TransferPostAction postAction,
                                         bool fromReservation)
{
    if (!m_transferUi)
        return false;
    if (fromReservation) {
        if (!tasks.isEmpty() && !m_transferUi->isTransferRunning())
            clearApplicationLog();
        return m_transferUi->startTransfer(tasks, postAction, m_reservationStore, true);
    }
    return m_transferUi->startTransfer(tasks, postAction, nullptr, false);
}

void MainWindow::onTransferCompleted(bool success, bool cancelled, const QString &)
{
    if (!success || cancelled) {
        // Files a stopped or failed run already moved are gone from where
        // the results point: the hits follow them (or leave) all the same.
        if (m_lastTransfer.fromSearchResults)
            followMovedSearchResults();
        m_lastTransfer.fromCutPaste = false;
        m_lastTransfer.fromSearchResults = false;
        return;
    }
    if (m_lastTransfer.fromCutPaste) {
        FilePanel::completeCutTransfer();
        m_lastTransfer.fromCutPaste = false;
    }
    if (m_lastTransfer.fromSearchResults) {
        followMovedSearchResults();
        m_lastTransfer.fromSearchResults = false;
    }
    QStringList paths{m_lastTransfer.targetDirectory};
    paths += m_lastTransfer.sourcePaths;
    refreshPanelsForPaths(paths, false);
}

void MainWindow::refreshPanelsForPaths(const QStringList &paths, bool immediate)
{
    if (!m_panelManager || paths.isEmpty())
        return;
    QSet<FilePanel *> affected;
    const QList<FilePanel *> panels = m_panelManager->panels();
    for (FilePanel *panel : panels) {
        if (!panel)
            continue;
        for (const QString &path : paths) {
            if (path.isEmpty())
                continue;
            const QString parent = transferParentFolderOf(path);
            if (panel->displaysAffectedPath(path) || (!parent.isEmpty() && panel->displaysAffectedPath(parent))) {
                affected.insert(panel);
                break;
            }
        }
    }
    for (FilePanel *panel : std::as_const(affected)) {
        if (immediate)
            panel->refresh();
        else
            panel->scheduleRefresh();
    }
}

void MainWindow::onCopyFinished(bool success, const QString &message, const QString &destinationDir)
{
    if (!message.isEmpty())
        statusBar()->showMessage(message, kCopyFinishedMessageMs);
    if (!success)
        return;
    if (FilePanel *panel = m_lastTransfer.targetPanel.data()) {
        panel->scheduleRefresh();
        updateStatusInfo(panel->itemCount(), panel->selectedCount());
    } else {
        refreshPanelsForPaths({destinationDir}, false);
    }
}
