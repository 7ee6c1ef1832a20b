#include "orchestration/TransferProgressWindow.h"

#include "app/DialogSizeHelper.h"
#include "app/ThemeManager.h"
#include "app/WholeTextLabel.h"
#include "orchestration/PlanningStepView.h"
#include "orchestration/TransferProgressTexts.h"
#include "reservations/TransferPreferences.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kProgressWindowMaxSide = 16777215;

QLabel *progressLabel(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

// A line whose text may run long (a state or file with its path): read
// whole at any width of the window.
WholeTextLabel *wholeLine(const QString &text, const char *objectName, QWidget *parent)
{
    auto *label = new WholeTextLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    return label;
}

} // namespace

TransferProgressWindow::TransferProgressWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_clock(TransferClock::system())
{
    setObjectName(QStringLiteral("TransferProgressWindow"));
    setWindowTitle(tr("転送進捗 - Pelmora"));
    setAttribute(Qt::WA_QuitOnClose, false);

    m_smoothTimer = new QTimer(this);
    m_smoothTimer->setInterval(kSmoothIntervalMs);
    connect(m_smoothTimer, &QTimer::timeout, this, &TransferProgressWindow::tickFileProgressSmooth);
    m_logFlushTimer = new QTimer(this);
    m_logFlushTimer->setSingleShot(true);
    m_logFlushTimer->setInterval(kLogFlushIntervalMs);
    connect(m_logFlushTimer, &QTimer::timeout, this, &TransferProgressWindow::flushLog);

    buildUi();
    applyTheme();
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, [this]() { applyTheme(); });
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(720, 560), QSize(480, 360));
}

TransferProgressWindow::~TransferProgressWindow() = default;

void TransferProgressWindow::setClock(const TransferClock *clock)
{
    m_clock = clock ? clock : TransferClock::system();
    m_lastApplyMs = -1;
}

qint64 TransferProgressWindow::nowMs() const
{
    return m_clock->monotonicMs();
}

void TransferProgressWindow::applyTheme()
{
    ThemeManager::instance()->applyWidgetStyleSheet(this, QStringLiteral("transfer_progress"));
}

void TransferProgressWindow::buildUi()
{
    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);

    m_fullPage = new QWidget(m_stack);
    m_fullPage->setObjectName(QStringLiteral("TransferProgressFullPage"));
    auto *page = new QVBoxLayout(m_fullPage);
    page->setContentsMargins(12, 12, 12, 12);
    page->setSpacing(10);

    // Planning area.
    m_planningGroup = new QGroupBox(tr("振り分け準備"), m_fullPage);
    m_planningGroup->setObjectName(QStringLiteral("TransferPlanningGroup"));
    auto *planning = new QVBoxLayout(m_planningGroup);
    m_planningTitle = progressLabel(tr("準備中"), "TransferPlanningTitle", m_planningGroup);
    m_planningTitle->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    m_planningDetail1 = wholeLine(QString(), "TransferPlanningDetail1", m_planningGroup);
    m_planningDetail2 = wholeLine(QString(), "TransferPlanningDetail2", m_planningGroup);
    m_planningDetail2->hide();
    planning->addWidget(m_planningTitle);
    planning->addWidget(m_planningDetail1);
    planning->addWidget(m_planningDetail2);
    const QString initialSteps[4] = {PlanningStepView::pendingMarker() + tr("対象ファイルを確認"),
                                     PlanningStepView::pendingMarker() + tr("振り分けルールを判定"),
                                     PlanningStepView::pendingMarker() + tr("転送計画を作成"), QString()};
    for (int i = 0; i < 4; ++i) {
        m_planningSteps[i] = new QLabel(initialSteps[i], m_planningGroup);
        m_planningSteps[i]->setObjectName(QStringLiteral("TransferPlanningStep%1").arg(i + 1));
        planning->addWidget(m_planningSteps[i]);
    }
    m_planningSteps[3]->hide();
    m_planningBusyBar = new QProgressBar(m_planningGroup);
    m_planningBusyBar->setObjectName(QStringLiteral("TransferPlanningBusyBar"));
    m_planningBusyBar->setRange(0, 0);
    m_planningBusyBar->setTextVisible(false);
    m_planningBusyBar->setMaximumHeight(8);
    planning->addWidget(m_planningBusyBar);
    m_planningNote = progressLabel(tr("ファイルデータはまだ転送していません"), "TransferPlanningNote", m_planningGroup);
    m_planningNote->setWordWrap(true);
    planning->addWidget(m_planningNote);
    m_planningGroup->hide();
    page->addWidget(m_planningGroup);

    // Transfer figures.
    m_transferGroup = new QGroupBox(TransferProgressTexts::transferGroupTitle(isLanJob()), m_fullPage);
    m_transferGroup->setObjectName(QStringLiteral("TransferFiguresGroup"));
    auto *grid = new QGridLayout(m_transferGroup);
    m_overallLabel = progressLabel(tr("全体: 0 / 0  0%"), "TransferProgressOverallLabel", m_transferGroup);
    grid->addWidget(m_overallLabel, 0, 0, 1, 2);
    m_overallBar = new QProgressBar(m_transferGroup);
    m_overallBar->setObjectName(QStringLiteral("TransferProgressOverallBar"));
    m_overallBar->setRange(0, 100);
    m_overallBar->setValue(0);
    m_overallBar->setTextVisible(false);
    grid->addWidget(m_overallBar, 1, 0, 1, 2);
    grid->addWidget(progressLabel(tr("現在処理中:"), "TransferProgressCurrentCaption", m_transferGroup), 2, 0);
    m_fileNameLabel = wholeLine(QStringLiteral("-"), "TransferProgressFileName", m_transferGroup);
    grid->addWidget(m_fileNameLabel, 2, 1);
    m_statusLabel = wholeLine(tr("状態: -"), "TransferProgressStatusLabel", m_transferGroup);
    grid->addWidget(m_statusLabel, 3, 0, 1, 2);
    m_processingLabel = wholeLine(tr("処理: -"), "TransferProgressProcessingLabel", m_transferGroup);
    m_processingLabel->hide();
    grid->addWidget(m_processingLabel, 4, 0, 1, 2);
    m_fileProgressLabel = progressLabel(tr("進捗: -"), "TransferProgressFileLabel", m_transferGroup);
    grid->addWidget(m_fileProgressLabel, 5, 0, 1, 2);
    m_fileBar = new QProgressBar(m_transferGroup);
    m_fileBar->setObjectName(QStringLiteral("TransferProgressFileBar"));
    m_fileBar->setRange(0, 100);
    m_fileBar->setValue(0);
    m_fileBar->setTextVisible(false);
    grid->addWidget(m_fileBar, 6, 0, 1, 2);
    m_speedLabel = progressLabel(tr("転送速度: -"), "TransferProgressSpeedLabel", m_transferGroup);
    grid->addWidget(m_speedLabel, 7, 0);
    m_etaLabel = progressLabel(tr("残り時間: -"), "TransferProgressEtaLabel", m_transferGroup);
    grid->addWidget(m_etaLabel, 7, 1);
    m_elapsedLabel = progressLabel(tr("経過時間: -"), "TransferProgressElapsedLabel", m_transferGroup);
    grid->addWidget(m_elapsedLabel, 8, 0, 1, 2);
    m_healthLabel = wholeLine(QString(), "TransferProgressHealthLabel", m_transferGroup);
    m_healthLabel->setStyleSheet(QStringLiteral("color: #e65100; font-weight: bold;"));
    grid->addWidget(m_healthLabel, 9, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    page->addWidget(m_transferGroup);

    // Log.
    m_logGroup = new QGroupBox(tr("ログ"), m_fullPage);
    m_logGroup->setObjectName(QStringLiteral("TransferProgressLogGroup"));
    auto *logLayout = new QVBoxLayout(m_logGroup);
    m_log = new QPlainTextEdit(m_logGroup);
    m_log->setObjectName(QStringLiteral("TransferProgressLog"));
    m_log->setReadOnly(true);
    m_log->setMinimumHeight(120);
    m_log->setMaximumBlockCount(kMaxLogLines);
    logLayout->addWidget(m_log);
    page->addWidget(m_logGroup, 1);

    // Post action.
    m_postActionGroup = new QGroupBox(tr("終了時の動作"), m_fullPage);
    m_postActionGroup->setObjectName(QStringLiteral("TransferProgressPostActionGroup"));
    auto *postLayout = new QHBoxLayout(m_postActionGroup);
    m_postActionCombo = new QComboBox(m_postActionGroup);
    m_postActionCombo->setObjectName(QStringLiteral("TransferProgressPostAction"));
    for (TransferPostAction action : {TransferPostAction::None, TransferPostAction::CloseWindow,
                                      TransferPostAction::Sleep, TransferPostAction::Shutdown,
                                      TransferPostAction::ExitApp})
        m_postActionCombo->addItem(transferPostActionLabel(action), int(action));
    m_postActionCombo->setToolTip(tr("転送完了後の動作を選びます。\n「転送ウィンドウを閉じる」はPelmora本体を終了しません。\n「何もしない」は完了後も進捗ウィンドウを残します。"));
    // Only the user's own pick is a choice; a programmatic selection (run
    // start, a reused window) says nothing.
    connect(m_postActionCombo, &QComboBox::activated, this, [this](int index) {
        emit postActionChanged(TransferPostAction(m_postActionCombo->itemData(index).toInt()));
    });
    postLayout->addWidget(m_postActionCombo, 1);
    page->addWidget(m_postActionGroup);

    m_shutdownNotice = progressLabel(QString(), "TransferProgressShutdownNotice", m_fullPage);
    m_shutdownNotice->setWordWrap(true);
    m_shutdownNotice->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_shutdownNotice->hide();
    page->addWidget(m_shutdownNotice);

    // Buttons.
    auto *buttons = new QHBoxLayout();
    m_stopButton = new QPushButton(tr("緊急停止"), m_fullPage);
    m_stopButton->setObjectName(QStringLiteral("DangerButton"));
    m_compactButton = new QPushButton(tr("最小表示"), m_fullPage);
    m_compactButton->setObjectName(QStringLiteral("TransferProgressMinimizeButton"));
    m_showMainButton = new QPushButton(tr("Pelmoraを表示"), m_fullPage);
    m_showMainButton->setObjectName(QStringLiteral("TransferProgressShowMainWindowButton"));
    m_showMainButton->setToolTip(tr("メインウィンドウを前面に表示します。閉じている場合は再表示します。"));
    m_abortShutdownButton = new QPushButton(tr("シャットダウンを中止"), m_fullPage);
    m_abortShutdownButton->setObjectName(QStringLiteral("TransferProgressAbortShutdownButton"));
    m_abortShutdownButton->hide();
    m_retryButton = new QPushButton(tr("再試行"), m_fullPage);
    m_retryButton->setObjectName(QStringLiteral("TransferProgressRetryButton"));
    m_retryButton->hide();
    m_exitButton = new QPushButton(tr("終了"), m_fullPage);
    m_exitButton->setObjectName(QStringLiteral("TransferProgressExitButton"));
    m_exitButton->hide();
    m_closeButton = new QPushButton(tr("閉じる"), m_fullPage);
    m_closeButton->setObjectName(QStringLiteral("TransferProgressCloseButton"));
    buttons->addWidget(m_stopButton);
    buttons->addWidget(m_compactButton);
    buttons->addWidget(m_showMainButton);
    buttons->addStretch(1);
    buttons->addWidget(m_abortShutdownButton);
    buttons->addWidget(m_retryButton);
    buttons->addWidget(m_exitButton);
    buttons->addWidget(m_closeButton);
    page->addLayout(buttons);

    // Compact panel.
    m_compactPanel = new QWidget(m_stack);
    m_compactPanel->setObjectName(QStringLiteral("TransferProgressCompactPanel"));
    auto *compact = new QHBoxLayout(m_compactPanel);
    compact->setContentsMargins(8, 6, 8, 6);
    compact->setSpacing(8);
    m_compactEta = progressLabel(tr("残り時間: -"), "TransferProgressCompactEta", m_compactPanel);
    m_compactShowMainButton = new QPushButton(tr("Pelmora"), m_compactPanel);
    m_compactShowMainButton->setObjectName(QStringLiteral("TransferProgressCompactShowMainButton"));
    m_compactShowMainButton->setToolTip(tr("メインウィンドウを前面に表示します。"));
    m_restoreButton = new QPushButton(tr("元に戻す"), m_compactPanel);
    m_restoreButton->setObjectName(QStringLiteral("TransferProgressRestoreButton"));
    compact->addWidget(m_compactEta, 1);
    compact->addWidget(m_compactShowMainButton);
    compact->addWidget(m_restoreButton);

    m_stack->addWidget(m_fullPage);
    m_stack->addWidget(m_compactPanel);
    m_stack->setCurrentIndex(0);

    connect(m_stopButton, &QPushButton::clicked, this, &TransferProgressWindow::emergencyStopRequested);
    connect(m_compactButton, &QPushButton::clicked, this, &TransferProgressWindow::enterCompactMode);
    connect(m_showMainButton, &QPushButton::clicked, this, &TransferProgressWindow::mainWindowRequested);
    connect(m_compactShowMainButton, &QPushButton::clicked, this, &TransferProgressWindow::mainWindowRequested);
    connect(m_exitButton, &QPushButton::clicked, this, &TransferProgressWindow::exitApplicationRequested);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_abortShutdownButton, &QPushButton::clicked, this, &TransferProgressWindow::shutdownAbortRequested);
    connect(m_retryButton, &QPushButton::clicked, this, &TransferProgressWindow::shutdownRetryRequested);
    connect(m_restoreButton, &QPushButton::clicked, this, &TransferProgressWindow::leaveCompactMode);
}

// ---- simple operations ----------------------------------------------------

QString TransferProgressWindow::effectiveTitle() const
{
    return TransferProgressTexts::effectiveTitle(m_jobTitle, m_planning, isLanJob());
}

QString TransferProgressWindow::formatSpeed(double bytesPerSecond)
{
    return TransferProgressTexts::formatSpeed(bytesPerSecond);
}

TransferPostAction TransferProgressWindow::postAction() const
{
    return TransferPostAction(m_postActionCombo->currentData().toInt());
}

void TransferProgressWindow::setPostAction(TransferPostAction action)
{
    const int index = m_postActionCombo->findData(int(action));
    if (index >= 0)
        m_postActionCombo->setCurrentIndex(index);
}

void TransferProgressWindow::appendLog(const QString &line)
{
    if (line.isEmpty())
        return;
    m_lastLogLine = line;
    m_pendingLog.append(line);
    // Only the newest lines can survive the log's bound; older waiting ones
    // are dropped now and then, not one by one.
    if (m_pendingLog.size() > 2 * kMaxLogLines)
        m_pendingLog.remove(0, m_pendingLog.size() - kMaxLogLines);
    // A hidden window takes its lines when it is shown.
    if (isVisible() && !m_logFlushTimer->isActive())
        m_logFlushTimer->start();
}

void TransferProgressWindow::flushLog()
{
    m_logFlushTimer->stop();
    if (m_pendingLog.isEmpty())
        return;
    if (m_pendingLog.size() > kMaxLogLines)
        m_pendingLog.remove(0, m_pendingLog.size() - kMaxLogLines);
    if (m_pendingLog.size() >= kMaxLogLines / 4) {
        // A big batch: rebuilding the kept tail at once costs far less than
        // the document dropping its top block by block.
        QStringList lines;
        const int keepOld = kMaxLogLines - int(m_pendingLog.size());
        if (keepOld > 0 && !m_log->document()->isEmpty()) {
            const QStringList old = m_log->toPlainText().split(QLatin1Char('\n'));
            lines = old.mid(std::max<qsizetype>(0, old.size() - keepOld));
        }
        lines.append(m_pendingLog);
        m_pendingLog.clear();
        m_log->setPlainText(lines.join(QLatin1Char('\n')));
        m_log->moveCursor(QTextCursor::End);
        return;
    }
    const QString text = m_pendingLog.join(QLatin1Char('\n'));
    m_pendingLog.clear();
    m_log->appendPlainText(text);
}

QString TransferProgressWindow::logText()
{
    flushLog();
    return m_log->toPlainText();
}

void TransferProgressWindow::clearLog()
{
    m_pendingLog.clear();
    m_logFlushTimer->stop();
    m_log->clear();
    m_lastLogLine.clear();
}

void TransferProgressWindow::refreshPostActionEnabled()
{
    m_postActionCombo->setEnabled(m_participantRole != TransferWindowRole::Receiver && !m_postActionLocked
                                  && (m_planning || m_running));
}

void TransferProgressWindow::updateMainWindowButtonVisibility()
{
    m_showMainButton->setVisible(true);
    m_compactShowMainButton->setVisible(true);
}

void TransferProgressWindow::applyPlanningMode(bool planning)
{
    m_planningGroup->setVisible(planning);
    m_transferGroup->setVisible(!planning);
    m_postActionGroup->setVisible(!planning && m_participantRole != TransferWindowRole::Receiver);
    m_planningBusyBar->setVisible(planning);
    if (planning)
        m_planningBusyBar->setRange(0, 0);
    else
        m_planningBusyBar->setRange(0, 100);
}

void TransferProgressWindow::setRunning(bool running)
{
    m_running = running;
    if (!running)
        m_planning = false;
    m_stopButton->setEnabled(running);
    m_compactButton->setEnabled(running);
    m_closeButton->setEnabled(true);
    refreshPostActionEnabled();
    updateMainWindowButtonVisibility();
}

void TransferProgressWindow::setPlanning(bool planning)
{
    m_planning = planning;
    if (planning) {
        applyPlanningMode(true);
        setWindowTitle(tr("振り分け準備 - Pelmora"));
        m_stopButton->setText(tr("準備を中止"));
    } else {
        m_stopButton->setText(tr("緊急停止"));
        applyPlanningMode(false);
    }
    refreshPostActionEnabled();
    updateMainWindowButtonVisibility();
}

void TransferProgressWindow::setParticipantRole(TransferWindowRole role)
{
    m_participantRole = role;
    m_transferGroup->setTitle(TransferProgressTexts::transferGroupTitle(isLanJob()));
    applyPlanningMode(m_planning);
    refreshPostActionEnabled();
    if (role == TransferWindowRole::Receiver)
        m_exitButton->hide();
}

void TransferProgressWindow::setJobTitle(const QString &title)
{
    m_jobTitle = title.trimmed();
    if (isVisible())
        setWindowTitle(effectiveTitle());
}

void TransferProgressWindow::showRaisedAndActive()
{
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TransferProgressWindow::ensureVisible()
{
    showRaisedAndActive();
}

void TransferProgressWindow::showPassive()
{
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (!isMinimized() && !isVisible())
        show();
}

void TransferProgressWindow::dismissWithoutQuitting()
{
    m_running = false;
    m_planning = false;
    m_smoothTimer->stop();
    hide();
    deleteLater();
}

void TransferProgressWindow::clearShutdownDisplays()
{
    m_shutdownNotice->clear();
    m_shutdownNotice->hide();
    m_abortShutdownButton->hide();
    m_retryButton->hide();
    m_postActionLocked = false;
}

void TransferProgressWindow::refreshCompactEta()
{
    if (m_planning && !m_planningCompactText.isEmpty())
        m_compactEta->setText(m_planningCompactText);
    else
        m_compactEta->setText(m_etaCaption.isEmpty() ? tr("残り時間: -") : m_etaCaption);
}

// ---- resets ---------------------------------------------------------------

void TransferProgressWindow::resetForRun(int fileCount, qint64 totalBytes)
{
    Q_UNUSED(totalBytes);
    leaveCompactMode();
    m_running = true;
    m_planning = false;
    applyPlanningMode(false);
    setWindowTitle(effectiveTitle());
    m_transferGroup->setTitle(TransferProgressTexts::transferGroupTitle(isLanJob()));

    m_etaCaption = tr("残り時間: -");
    m_fileProgressTarget = m_fileProgressShown = 0;
    m_fileProgressIndeterminate = false;
    m_smoothTimer->stop();
    m_lastApplyMs = -1;
    m_runTotalBytes = m_runTotalFiles = 0;

    m_overallBar->setValue(0);
    m_overallLabel->setText(tr("全体: 0 / %1  0%").arg(fileCount));
    m_fileNameLabel->setWholeText(QStringLiteral("-"));
    m_statusLabel->setWholeText(tr("状態: -"));
    m_fileProgressLabel->setText(tr("進捗: -"));
    m_fileBar->setRange(0, 100);
    m_fileBar->setValue(0);
    m_speedLabel->setText(tr("転送速度: -"));
    m_etaLabel->setText(m_etaCaption);
    m_elapsedLabel->setText(tr("経過時間: -"));
    m_healthLabel->setWholeText(QString());

    m_stopButton->setEnabled(true);
    m_stopButton->setText(tr("緊急停止"));
    m_compactButton->setEnabled(true);
    m_closeButton->setEnabled(true);
    m_exitButton->hide();
    clearShutdownDisplays();
    refreshPostActionEnabled();
    clearLog();
    refreshCompactEta();
    updateMainWindowButtonVisibility();
}

void TransferProgressWindow::resetForPlanning(int count)
{
    leaveCompactMode();
    m_running = false;
    m_planning = true;
    m_etaCaption = tr("残り時間: -");
    m_fileProgressIndeterminate = false;
    m_fileProgressTarget = m_fileProgressShown = 0;
    m_runTotalBytes = m_runTotalFiles = 0;
    m_smoothTimer->stop();
    applyPlanningMode(true);
    setWindowTitle(m_jobTitle.isEmpty() ? tr("振り分け準備 - Pelmora") : m_jobTitle);
    m_planningTitle->setText(tr("準備中"));
    TransferPlanningProgress empty;
    empty.total = count;
    updatePlanningSteps(empty);

    m_stopButton->setEnabled(true);
    m_stopButton->setText(tr("準備を中止"));
    m_compactButton->setEnabled(true);
    m_closeButton->setEnabled(true);
    m_exitButton->hide();
    clearShutdownDisplays();
    refreshPostActionEnabled();
    clearLog();
    updateMainWindowButtonVisibility();
}

// ---- planning -------------------------------------------------------------

void TransferProgressWindow::applyPlanningProgress(const TransferPlanningProgress &progress)
{
    if (!m_planning)
        return;
    m_planningGroup->show();
    m_transferGroup->hide();
    m_postActionGroup->hide();
    m_planningBusyBar->show();
    m_planningBusyBar->setRange(0, 0);
    updatePlanningSteps(progress);
}

void TransferProgressWindow::updatePlanningSteps(const TransferPlanningProgress &progress)
{
    const PlanningStepView view = PlanningStepView::fromProgress(progress);
    m_planningGroup->setTitle(view.groupTitle);
    m_planningTitle->setText(view.title);
    m_planningDetail1->setWholeText(view.detail1);
    m_planningDetail1->setVisible(view.detail1Visible);
    m_planningDetail2->setWholeText(view.detail2);
    m_planningDetail2->setVisible(view.detail2Visible);
    for (int i = 0; i < PlanningStepView::kStepCount; ++i) {
        m_planningSteps[i]->setText(view.steps[i]);
        m_planningSteps[i]->setVisible(view.stepVisible[i]);
    }
    m_planningNote->setText(view.note);
    m_planningNote->show();
    m_planningCompactText = view.compactText;
    if (m_planning)
        refreshCompactEta();
}

// ---- progress -------------------------------------------------------------

void TransferProgressWindow::applyProgress(const ProgressInfo &info)
{
    if (info.totalBytes > 0 || info.filesTotal > 0) {
        m_runTotalBytes = info.totalBytes;
        m_runTotalFiles = info.filesTotal;
    }
    if (!isVisible()) {
        m_smoothTimer->stop();
        return;
    }
    // At most one full update per interval on the monotonic clock, except
    // for the final record and while a cancellation is carried out.
    const qint64 now = nowMs();
    if (info.overallPercent <= 99 && info.health != TransferHealth::Aborting && m_lastApplyMs >= 0
        && now - m_lastApplyMs < kApplyIntervalMs) {
        // In between only the smoothing target moves; a running smoothing
        // timer carries the bar towards it.
        m_fileProgressTarget = std::clamp(info.filePercent, 0, 100);
        return;
    }
    m_lastApplyMs = now;
    m_overallBar->setValue(std::clamp(info.overallPercent, 0, 100));
    m_overallLabel->setText(tr("全体: %1").arg(info.overallText));
    if (!info.fileName.isEmpty())
        m_fileNameLabel->setWholeText(info.fileName);
    m_statusLabel->setWholeText(tr("状態: %1").arg(info.statusText));
    const QString processing = info.processingText.trimmed();
    if (!processing.isEmpty()) {
        m_processingLabel->setWholeText(tr("処理: %1").arg(processing));
        m_processingLabel->show();
    } else {
        m_processingLabel->setWholeText(QString());
        m_processingLabel->hide();
    }
    m_fileProgressLabel->setText(tr("進捗: %1").arg(info.fileProgressText));
    const QString elapsed = TransferProgressTexts::elapsedText(info.elapsedMs);
    if (!elapsed.isEmpty())
        m_elapsedLabel->setText(elapsed);
    m_healthLabel->setWholeText(TransferProgressTexts::healthText(info.health, info.idleSeconds));

    if (info.state == 3 && info.filePercent <= 99) {
        m_fileProgressIndeterminate = true;
        m_smoothTimer->stop();
        m_fileBar->setRange(0, 0);
    } else {
        m_fileProgressIndeterminate = false;
        m_fileProgressTarget = std::clamp(info.filePercent, 0, 100);
        if (m_fileBar->maximum() == 0) {
            m_fileBar->setRange(0, 100);
            m_fileProgressShown = std::min(m_fileProgressTarget, 99);
            m_fileBar->setValue(m_fileProgressShown);
        }
        if (m_fileProgressShown < m_fileProgressTarget && !m_smoothTimer->isActive() && isVisible()
            && (m_running || m_planning))
            m_smoothTimer->start();
        if (m_fileProgressTarget < m_fileProgressShown) {
            m_fileProgressShown = m_fileProgressTarget;
            m_fileBar->setValue(m_fileProgressShown);
        }
    }

    m_etaCaption = TransferProgressTexts::etaCaption(info.etaText);
    m_speedLabel->setText(info.state == 3 ? tr("転送速度: -")
                                          : tr("転送速度: %1").arg(formatSpeed(info.speedBytesPerSecond)));
    m_etaLabel->setText(m_etaCaption);
    refreshCompactEta();
}

void TransferProgressWindow::tickFileProgressSmooth()
{
    if (!m_fileProgressIndeterminate && m_fileProgressShown < m_fileProgressTarget) {
        const int gap = m_fileProgressTarget - m_fileProgressShown;
        const int step = gap < 5 ? 1 : (gap + 3) / 4;
        m_fileProgressShown = std::min(m_fileProgressTarget, m_fileProgressShown + step);
        m_fileBar->setValue(m_fileProgressShown);
        if (m_fileProgressShown < m_fileProgressTarget)
            return;
    }
    m_smoothTimer->stop();
}

// ---- compact page ---------------------------------------------------------

void TransferProgressWindow::enterCompactMode()
{
    if (m_compact || !(m_running || m_planning))
        return;
    m_savedNormalSize = size();
    m_savedMinimumSize = minimumSize();
    m_compact = true;
    m_stack->setCurrentWidget(m_compactPanel);
    refreshCompactEta();
    updateMainWindowButtonVisibility();
    const QSize hint = m_compactPanel->sizeHint();
    const QSize compactSize(std::max(hint.width(), 360), std::max(hint.height(), 36));
    setMinimumSize(compactSize);
    setMaximumSize(compactSize);
    resize(compactSize);
    if (!m_jobTitle.isEmpty())
        setWindowTitle(m_jobTitle);
    else
        setWindowTitle(m_planning ? tr("振り分け準備") : tr("転送中"));
}

void TransferProgressWindow::leaveCompactMode()
{
    if (!m_compact)
        return;
    m_compact = false;
    m_stack->setCurrentIndex(0);
    setMaximumSize(kProgressWindowMaxSide, kProgressWindowMaxSide);
    const QSize savedMin = (m_savedMinimumSize.width() < 0 || m_savedMinimumSize.height() < 0) ? QSize(480, 360)
                                                                                               : m_savedMinimumSize;
    setMinimumSize(DialogSizeHelper::boundedMinimumSize(savedMin, this, 0.9));
    if (m_savedNormalSize.width() >= 0 && m_savedNormalSize.height() >= 0)
        resize(DialogSizeHelper::clampSize(m_savedNormalSize, this, 0.9));
    DialogSizeHelper::keepInsideAvailableGeometry(this);
    setWindowTitle(effectiveTitle());
}

// ---- completion and shutdown ----------------------------------------------

void TransferProgressWindow::showCompletion(bool success, bool cancelled, const QString &message,
                                            bool mainWindowHidden)
{
    leaveCompactMode();
    m_running = false;
    m_planning = false;
    applyPlanningMode(false);
    m_smoothTimer->stop();

    m_stopButton->setEnabled(false);
    m_stopButton->setText(tr("緊急停止"));
    m_compactButton->setEnabled(false);
    m_closeButton->setEnabled(true);
    refreshPostActionEnabled();
    m_exitButton->setVisible(success && !cancelled && mainWindowHidden);
    updateMainWindowButtonVisibility();

    QString outcome;
    if (success) {
        m_overallBar->setValue(100);
        // Done is the whole when the run ended well, whatever report the
        // update interval or a throttled sender left on the line.
        const QString overall = TransferProgressTexts::finishedOverallText(m_runTotalBytes, m_runTotalFiles);
        if (!cancelled && !overall.isEmpty())
            m_overallLabel->setText(overall);
        m_fileBar->setRange(0, 100);
        m_fileBar->setValue(100);
        m_fileProgressShown = m_fileProgressTarget = 100;
        m_fileProgressLabel->setText(tr("進捗: 100%"));
        m_statusLabel->setWholeText(tr("状態: 完了"));
        m_etaCaption = tr("完了");
        m_etaLabel->setText(m_etaCaption);
        outcome = cancelled ? tr("中断") : tr("完了");
    } else if (cancelled) {
        m_statusLabel->setWholeText(tr("状態: 中断"));
        m_etaCaption = tr("残り時間: -");
        m_etaLabel->setText(m_etaCaption);
        m_speedLabel->setText(tr("転送速度: -"));
        outcome = tr("中断");
    } else {
        // A failure (the peer lost, a write refused) ends the running look:
        // nothing moves any more, and the state says why.
        m_statusLabel->setWholeText(message.isEmpty() ? tr("状態: エラー") : tr("状態: エラー - %1").arg(message));
        m_etaCaption = tr("残り時間: -");
        m_etaLabel->setText(m_etaCaption);
        m_speedLabel->setText(tr("転送速度: -"));
        outcome = tr("エラー");
    }
    // Nothing is being worked on any more.
    m_fileNameLabel->setWholeText(QStringLiteral("-"));
    refreshCompactEta();
    // A run that logged its summary as its last line ends with it once.
    if (message != m_lastLogLine)
        appendLog(tr("--- %1: %2 ---").arg(outcome, message));
    flushLog();
}

void TransferProgressWindow::showShutdownPending(int delaySeconds)
{
    leaveCompactMode();
    showRaisedAndActive();
    m_shutdownNotice->setText(tr("%1秒後にPCをシャットダウンします").arg(delaySeconds));
    m_shutdownNotice->show();
    m_abortShutdownButton->show();
    m_abortShutdownButton->setEnabled(true);
    m_retryButton->hide();
    appendLog(tr("[Power] %1秒後にPCをシャットダウンします。").arg(delaySeconds));
    flushLog();
    m_postActionLocked = true;
    m_postActionCombo->setEnabled(false);
}

void TransferProgressWindow::showShutdownFailed(const QString &detail)
{
    leaveCompactMode();
    showRaisedAndActive();
    m_shutdownNotice->setText(tr("PCのシャットダウンを開始できませんでした。"));
    m_shutdownNotice->show();
    m_abortShutdownButton->hide();
    m_retryButton->show();
    m_retryButton->setEnabled(true);
    m_closeButton->setEnabled(true);
    const QString trimmed = detail.trimmed();
    if (!trimmed.isEmpty())
        appendLog(tr("[Power] Shutdown request failed: %1").arg(trimmed));
    flushLog();
}

void TransferProgressWindow::showShutdownAborted()
{
    m_shutdownNotice->setText(tr("シャットダウンを中止しました。"));
    m_shutdownNotice->show();
    m_abortShutdownButton->hide();
    m_retryButton->hide();
    appendLog(tr("シャットダウンを中止しました。"));
    flushLog();
}

// ---- events ---------------------------------------------------------------

void TransferProgressWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_pendingLog.isEmpty() && !m_logFlushTimer->isActive())
        m_logFlushTimer->start();
    if ((m_running || m_planning) && !m_fileProgressIndeterminate && m_fileProgressShown < m_fileProgressTarget
        && !m_smoothTimer->isActive())
        m_smoothTimer->start();
}

void TransferProgressWindow::hideEvent(QHideEvent *event)
{
    m_smoothTimer->stop();
    QMainWindow::hideEvent(event);
}

void TransferProgressWindow::closeEvent(QCloseEvent *event)
{
    if (m_running || m_planning) {
        // The job goes on in the background; the window only hides.
        m_smoothTimer->stop();
        hide();
        setStatusTip(tr("処理はバックグラウンドで継続しています"));
        event->ignore();
        return;
    }
    if (isVisible() && !m_compact)
        DialogSizeHelper::saveSize(QByteArrayLiteral("TransferProgressWindow"), size());
    m_smoothTimer->stop();
    QMainWindow::closeEvent(event);
}
