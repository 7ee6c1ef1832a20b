#pragma once

#include "transfer/TransferPlanningProgress.h"
#include "transfer/ProgressInfo.h"
#include "orchestration/TransferClock.h"
#include "orchestration/TransferWindowRole.h"
#include "reservations/TransferPostAction.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSize>
#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;
class WholeTextLabel;

// The window of one running job: the planning steps of a distribution, then
// overall and per-file progress, speed, remaining and elapsed time, a health
// line and a log; at the end the completion state and, after a run with a
// shutdown, its countdown. Offers the emergency stop, the post action, a
// compact one-line page and buttons that bring the main window back. Holds no
// job logic: its owner feeds it and answers its signals. GUI thread only.
class TransferProgressWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kApplyIntervalMs = 50;
    static constexpr int kSmoothIntervalMs = 16;
    // The log keeps at most this many lines; older ones drop off the top.
    static constexpr int kMaxLogLines = 5000;
    // Log lines are added in batches at most this often: a run of many small
    // files logs several lines per file, and one text-layout pass per line
    // would hold up the GUI thread.
    static constexpr int kLogFlushIntervalMs = 100;

    explicit TransferProgressWindow(QWidget *parent = nullptr);
    ~TransferProgressWindow() override;

    // The monotonic clock of the update throttle (tests move their own).
    void setClock(const TransferClock *clock);

    TransferPostAction postAction() const;
    // Selects the item of that action; a programmatic choice: neither
    // postActionChanged nor a stored setting follows. Only the user's own
    // choice in the selector is reported.
    void setPostAction(TransferPostAction action);
    void ensureVisible();
    void showPassive();
    void dismissWithoutQuitting();
    void setParticipantRole(TransferWindowRole role);
    TransferWindowRole participantRole() const { return m_participantRole; }
    void setJobTitle(const QString &title);
    QString jobTitle() const { return m_jobTitle; }
    void resetForRun(int fileCount, qint64 totalBytes);
    void resetForPlanning(int count);
    void enterCompactMode();
    void leaveCompactMode();
    void tickFileProgressSmooth();
    static QString formatSpeed(double bytesPerSecond);

    bool isRunning() const { return m_running; }
    bool isPlanning() const { return m_planning; }
    bool isCompact() const { return m_compact; }
    bool isPostActionLocked() const { return m_postActionLocked; }
    int fileProgressTarget() const { return m_fileProgressTarget; }
    int fileProgressShown() const { return m_fileProgressShown; }
    bool isFileProgressIndeterminate() const { return m_fileProgressIndeterminate; }
    QString etaCaption() const { return m_etaCaption; }
    QString effectiveTitle() const;
    // A LAN job (a participant role is set), not a job of this PC alone.
    bool isLanJob() const { return m_participantRole != TransferWindowRole::Unset; }
    // Adds the lines still waiting for the next batch to the log now.
    void flushLog();
    // The log's whole text, waiting lines included.
    QString logText();

signals:
    void emergencyStopRequested();
    void postActionChanged(TransferPostAction action);
    void mainWindowRequested();
    void exitApplicationRequested();
    void shutdownAbortRequested();
    void shutdownRetryRequested();

public slots:
    void applyProgress(const ProgressInfo &info);
    void applyPlanningProgress(const TransferPlanningProgress &progress);
    void appendLog(const QString &line);
    void setRunning(bool running);
    void setPlanning(bool planning);
    void showCompletion(bool success, bool cancelled, const QString &message, bool mainWindowHidden);
    void showShutdownPending(int delaySeconds);
    void showShutdownFailed(const QString &detail);
    void showShutdownAborted();
    void updateMainWindowButtonVisibility();
    void refreshPostActionEnabled();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void applyTheme();
    void applyPlanningMode(bool planning);
    void updatePlanningSteps(const TransferPlanningProgress &progress);
    void refreshCompactEta();
    void clearLog();
    void clearShutdownDisplays();
    void showRaisedAndActive();
    qint64 nowMs() const;

    bool m_running = false;
    bool m_planning = false;
    bool m_compact = false;
    bool m_postActionLocked = false;
    TransferWindowRole m_participantRole = TransferWindowRole::Unset;
    QSize m_savedNormalSize{-1, -1};
    QSize m_savedMinimumSize{-1, -1};
    QString m_etaCaption;
    QString m_jobTitle;
    QString m_planningCompactText;
    QTimer *m_smoothTimer = nullptr;
    QTimer *m_logFlushTimer = nullptr;
    QStringList m_pendingLog;
    QString m_lastLogLine;
    int m_fileProgressTarget = 0;
    int m_fileProgressShown = 0;
    bool m_fileProgressIndeterminate = false;
    const TransferClock *m_clock = nullptr;
    qint64 m_lastApplyMs = -1;
    // The totals of the run's last report, also one the update interval left
    // undrawn: a run that ends well says on its overall line that all of
    // them are done.
    qint64 m_runTotalBytes = 0;
    int m_runTotalFiles = 0;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_fullPage = nullptr;
    QWidget *m_compactPanel = nullptr;

    QGroupBox *m_planningGroup = nullptr;
    QLabel *m_planningTitle = nullptr;
    WholeTextLabel *m_planningDetail1 = nullptr;
    WholeTextLabel *m_planningDetail2 = nullptr;
    QLabel *m_planningSteps[4] = {nullptr, nullptr, nullptr, nullptr};
    QProgressBar *m_planningBusyBar = nullptr;
    QLabel *m_planningNote = nullptr;

    QGroupBox *m_transferGroup = nullptr;
    QLabel *m_overallLabel = nullptr;
    QProgressBar *m_overallBar = nullptr;
    WholeTextLabel *m_fileNameLabel = nullptr;
    WholeTextLabel *m_statusLabel = nullptr;
    WholeTextLabel *m_processingLabel = nullptr;
    QLabel *m_fileProgressLabel = nullptr;
    QProgressBar *m_fileBar = nullptr;
    QLabel *m_speedLabel = nullptr;
    QLabel *m_etaLabel = nullptr;
    QLabel *m_elapsedLabel = nullptr;
    WholeTextLabel *m_healthLabel = nullptr;

    QGroupBox *m_logGroup = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QGroupBox *m_postActionGroup = nullptr;
    QComboBox *m_postActionCombo = nullptr;
    QLabel *m_shutdownNotice = nullptr;

    QPushButton *m_stopButton = nullptr;
    QPushButton *m_compactButton = nullptr;
    QPushButton *m_showMainButton = nullptr;
    QPushButton *m_abortShutdownButton = nullptr;
    QPushButton *m_retryButton = nullptr;
    QPushButton *m_exitButton = nullptr;
    QPushButton *m_closeButton = nullptr;

    QLabel *m_compactEta = nullptr;
    QPushButton *m_compactShowMainButton = nullptr;
    QPushButton *m_restoreButton = nullptr;
};
