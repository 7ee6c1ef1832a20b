#pragma once

#include "lan/protocol/LanIncomingOffer.h"
#include "lan/protocol/LanPairingPrompt.h"
#include "lan/protocol/LanPeerInfo.h"
#include "lan/protocol/TransferItem.h"
#include "transfer/TransferProgressState.h"
#include "orchestration/ReservedEndpointTransferHandler.h"
#include "orchestration/TransferWindowRole.h"
#include "reservations/ProgressAutoShowKind.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class LanActivityToast;
class LanPairingDialog;
class ProgressWindowHost;
class QTimer;
class QWidget;
class TransferClock;
class TransferProgressWindow;
class TransferStallDialog;
struct LanDeleteResult;
struct TransferPlanningProgress;
struct LanFsOpResult;
template <typename T>
class QFutureWatcher;

// The one GUI-thread object through which the user sees every LAN job: it
// answers the LAN service's questions (pairing, incoming offers, name
// conflicts), starts sends, uploads and downloads, follows distribution and
// collection jobs, and keeps the single LAN progress window ("progress.lan")
// with its stall warning. Each finished transfer gets one history record.
//
// The class is split by concern: LanTransferUiController.cpp (the object, its
// connections, the progress window and its presentation), ...Prompts.cpp (the
// service's questions, history, notices, cancel, intro, connect) and
// ...Jobs.cpp (the jobs this PC starts and the end of a LAN transfer).
class LanTransferUiController : public ReservedEndpointTransferHandler
{
    Q_OBJECT
public:
    // Pairing prompts that may wait while a pairing dialog is open; more are
    // refused at once.
    static constexpr int MaxWaitingPairingPrompts = 3;

    // Stall snooze, receiver dismissal and the close-window action.
    static constexpr int kReceiverCleanDismissMs = 2000;
    static constexpr int kReceiverProblemDismissMs = 5000;
    static constexpr int kCloseWindowDismissMs = 800;
    static const QString kProgressWindowKey; // "progress.lan"

    explicit LanTransferUiController(QWidget *host, QObject *parent = nullptr);
    ~LanTransferUiController() override;

    // Seams: the clock of the deadlines (receiver dismissal, close-window
    // action, stall snooze) and the shell that registers the window and says
    // whether the main window is minimised. Null restores the defaults (the
    // system clock, the standalone host).
    void setClock(const TransferClock *clock);
    const TransferClock *clock() const { return m_clock; }
    void setWindowHost(ProgressWindowHost *windowHost);
    // Tests: a main window built on a fresh data folder would otherwise raise
    // the modal introduction 800 ms later and block whatever the test waits for.
    static void setIntroSuppressedForTesting(bool suppressed);
    ProgressWindowHost *windowHost() const { return m_windowHost; }
    // Runs every deadline whose time has come on the clock. The real timers
    // call it; tests on a set clock move the clock and call it themselves.
    void runDueDeadlines();

    bool isTransferBusy() const;
    bool isJobBusy() const;
    bool isBusy() const;
    QString activityText() const { return m_activityText; }
    void setDeferPostAction(bool defer) override { m_deferPostAction = defer; }

    // Prompts, notices, cancel, intro, connect.
    void showIntroIfNeeded();
    void openConnectDialog();
    void cancelCurrent() override;
    void revealProgressWindow();
    void showCollectionBackgroundToast(const QString &title, const QString &text);

    // Jobs started on this PC.
    void startSend(const QList<QString> &localPaths);
    void enumerateAndSend(const QList<QString> &localPaths, const QString &deviceId, const QString &manualHost,
                          quint16 manualPort);
    void startUploadToShare(const QList<QString> &localPaths, const FileEndpointId &destination, bool move);
    void startDownloadToLocal(const QList<FileEndpointId> &sources, const QString &localFolder, bool move);
    bool tryStartEndpointTransfer(const QList<QString> &sourceTexts, const QString &destinationText, bool move);
    bool startReservedEndpointTransfer(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                                       bool move, TransferConflictPolicy policy) override;

    // Read-only views for the shell and tests.
    // The open pairing prompt (a window of its own beside the main window,
    // never modal), if any, and the connection it belongs to.
    LanPairingDialog *pairingDialog() const;
    QString pairingDialogConnectionId() const { return m_pairingDialogPrompt.connectionId; }
    int waitingPairingPromptCount() const { return int(m_waitingPairingPrompts.size()); }
    TransferProgressWindow *progressWindow() const;
    TransferStallDialog *stallDialog() const;
    TransferWindowRole currentRole() const { return m_currentRole; }
    QString remoteJobKey() const { return m_remoteJobKey; }
    QString pendingDismissKey() const { return m_pendingDismissKey; }
    bool isStallWarningSnoozed() const { return m_stallWarningSnoozed; }
    bool isReservedTransferPending() const { return m_reservedTransferPending; }
    bool progressRevealedByUser() const { return m_progressRevealedByUser; }
    ProgressAutoShowKind autoShowKind() const { return m_autoShowKind; }
    QString jobRequestId() const { return m_jobRequestId; }
    LanActivityToast *collectionToast() const;
    // Tests: the receiver's dismissal as the end of a received transfer starts it.
    void scheduleRemoteProgressDismissForTesting(const QString &key, bool waitWhileActive)
    {
        scheduleRemoteProgressDismiss(key, waitWhileActive);
    }

signals:
    void activityChanged();
    void logLine(const QString &line);
    // reservedTransferSettled (success, cancelled, message) comes from the base.
    void remoteDirectoryRefreshRequested(const QString &deviceId, const QString &shareId,
                                         const QString &relativePath);
    void localDirectoryRefreshRequested(const QString &localPath);
    void openRemotePeerRequested(const QString &deviceId);
    // A move's sources were removed after its transfer (files removed,
    // removals that failed); a download move reports once the peer answered.
    void moveCleanupFinished(int removed, int failed);

private:
    // The object and its window (LanTransferUiController.cpp).
    void connectSources();
    void ensureProgressWindow();
    void presentProgressWindow(TransferWindowRole role, bool userInitiated);
    TransferWindowRole resolveWindowRole(const TransferProgressState &state) const;
    bool hostIsMinimized() const;
    void dismissRemoteProgressWindow();
    void scheduleRemoteProgressDismiss(const QString &key, bool waitWhileActive);
    void scheduleCloseWindowDismiss();
    void applyWindowTitle(const QString &title);
    TransferPlanningProgress beginPlanningProgress(const TransferProgressState &state);
    void setActivity(const QString &text);
    void clearActivity();
    qint64 nowMs() const;
    void armDeadlineTimer(QTimer *timer, qint64 dueMs);

    void onProgressUpdated(const TransferProgressState &state);
    void raiseStallWarning(const TransferProgressState &state);
    void onStallWaitMore();
    void onStallCancelAll();
    void onDistributionProgress(const TransferProgressState &state);
    void onDistributionFinished(const QString &requestId, bool success, const QString &errorCode,
                                const QString &message, const QString &deviceId, const QString &shareId,
                                const QString &relativePath);
    void onEndpointOpFinished(const QString &requestId, bool success, const QString &errorCode,
                              const QString &message, const QString &deviceId, const QString &shareId,
                              const QString &relativePath);
    void onCollectionProgress(const TransferProgressState &state);
    void onCollectionFinished(const QString &profileId, bool success, const QString &message);
    void finishSideJobWindow(bool success, const QString &message, const QString &successText,
                             const QString &failureText);
    void onRemoteDismissDeadline();
    void onCloseWindowDeadline();
    void onSnoozeDeadline();

    // Prompts, history and notices (LanTransferUiControllerPrompts.cpp).
    void onPairingPrompt(const LanPairingPrompt &prompt);
    void showPairingDialog(const LanPairingPrompt &prompt);
    void onPairingDialogFinished(LanPairingDialog *dialog, bool accepted);
    void onPairingPromptEnded(const QString &connectionId);
    void showNextPairingPrompt();
    // The open prompt goes away without an answer from the user; with
    // `refuse` its pairing is told it was refused.
    void closePairingDialog(bool refuse);
    // The open prompt and those waiting are refused and go: their peers
    // hear so rather than waiting for their time to run out.
    void refusePairingPrompts();
    void onPairingFinished(bool success, const QString &message, const LanPeerInfo &peer);
    void onRePairingNeeded(const QString &deviceId, const QString &peerName, const QString &address, quint16 port,
                           const QString &reason);
    void onIncomingOffer(const LanIncomingOffer &offer);
    void onConflictAskNeeded(const QString &connectionId, const QString &relativePath,
                             const QString &destinationPath);
    void onSecurityEvent(const QString &eventName, const QString &detail);
    // Traces go to the diagnostic file; the user's log keeps what reads as news.
    void passLogLine(const QString &line);
    void recordTransferHistory(const TransferProgressState &state, bool success, bool cancelled,
                               const QString &message);
    void settleReservedTransfer(bool success, bool cancelled, const QString &message);
    // A modal box on the host (QMessageBox::Icon as int) whose text is shown
    // as plain text: peer names and messages never become markup.
    void showMessageBox(int icon, const QString &title, const QString &text) const;

    // Jobs and the end of a LAN transfer (LanTransferUiControllerJobs.cpp).
    void onTransferFinished(bool success, bool cancelled, const QString &message,
                            const TransferProgressState &state);
    void onEnumerationFinished();
    void onMoveDeleteFinished(const LanFsOpResult &result);
    void removeMovedLocalSources();
    void deleteMovedRemoteSources();
    QString conflictWord() const;
    void clearMoveAndRefreshState();
    static QString newRequestId();

    // A background enumeration of local items (send and upload). The worker
    // writes the result before its future finishes; the GUI thread reads it
    // only in the continuation. The flag is the only object both write.
    struct Enumeration
    {
        enum class Kind { Send, Upload };
        Kind kind = Kind::Send;
        QList<QString> paths;
        QString deviceId;
        QString manualHost;
        quint16 manualPort = 0;
        FileEndpointId destination;
        bool ok = false;
        QString error;
        QList<TransferItem> items;
    };
    void startEnumeration(const std::shared_ptr<Enumeration> &job);

    QWidget *m_host = nullptr;
    // One pairing dialog at a time: prompts that come while it is open wait
    // here (MaxWaitingPairingPrompts at most) and follow one by one.
    QPointer<LanPairingDialog> m_pairingDialog;
    LanPairingPrompt m_pairingDialogPrompt;
    bool m_pairingNoticeOpen = false;
    QList<LanPairingPrompt> m_waitingPairingPrompts;
    QPointer<TransferProgressWindow> m_progressWindow;
    QPointer<TransferStallDialog> m_stallDialog;
    QString m_activityText;
    bool m_stallWarningSnoozed = false;
    bool m_moveAfterTransfer = false;
    bool m_moveSourcesRemote = false;
    QString m_refreshDeviceId;
    QString m_refreshShareId;
    QString m_refreshRelativePath;
    QString m_refreshLocalPath;
    QList<QString> m_moveLocalSources;
    QList<FileEndpointId> m_moveRemoteSources;
    bool m_deferPostAction = false;
    bool m_autoShowNoticeLogged = false;
    ProgressAutoShowKind m_autoShowKind = ProgressAutoShowKind::Lan;
    bool m_reservedTransferPending = false;
    TransferConflictPolicy m_reservedConflictPolicy = TransferConflictPolicy::Skip;
    TransferWindowRole m_currentRole = TransferWindowRole::Unset;
    QString m_remoteJobKey;
    QString m_pendingDismissKey;
    QPointer<QTimer> m_remoteDismissTimer;
    bool m_progressRevealedByUser = false;

    // A job keeps its request id from submission: move, refresh, post action
    // and the reserved-job report belong to the transfer with this id only.
    QString m_jobRequestId;
    // An upload move removes only what was enumerated (with its size and
    // time then) and not reported skipped.
    QList<TransferItem> m_moveEnumeratedItems;
    // The running enumeration: its watcher, its cancel flag and its record.
    QPointer<QFutureWatcher<bool>> m_enumerationWatcher;
    std::shared_ptr<std::atomic<bool>> m_enumerationCancel;
    std::shared_ptr<Enumeration> m_enumeration;
    QMetaObject::Connection m_enumerationStopConnection;
    // A download move's deletes on the peer, by request id, awaited and reported.
    QHash<QString, FileEndpointId> m_pendingMoveDeletes;
    QList<QString> m_failedMoveDeletes;

    // Deadlines on the clock.
    const TransferClock *m_clock = nullptr;
    ProgressWindowHost *m_windowHost = nullptr;
    qint64 m_remoteDismissDueMs = -1;
    bool m_remoteDismissWaitWhileActive = false;
    QTimer *m_closeWindowTimer = nullptr;
    qint64 m_closeWindowDueMs = -1;
    QPointer<TransferProgressWindow> m_closeWindowTarget;
    QTimer *m_snoozeTimer = nullptr;
    qint64 m_snoozeUntilMs = -1;
    QPointer<LanActivityToast> m_collectionToast;
};
