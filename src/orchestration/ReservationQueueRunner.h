#pragma once

#include "reservations/TransferPostAction.h"
#include "reservations/TransferReservationItem.h"
#include "transfer/engine/FileEndpointId.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class ReservedEndpointTransferHandler;
class SortRuleRepository;
class TransferReservationStore;

// Runs a reservation list one item at a time when at least one item involves
// a LAN device, and every folder-watch job. Local items go to the execution
// manager (their plans come back through the main window, which asks
// takeLocalPlan), LAN distribution items to the endpoint sort coordinator,
// other LAN items to the endpoint file operations (same peer) or the LAN
// transfer user interface (upload, download).
//
// The runner owns the recovery journal of its run: it begins it, with the
// rule snapshot of every rule-applying item, tells the execution manager
// that its run is under way (so the manager only updates the phase), and is
// the only one to clear it, and only while it is still its own. Every run
// ends with exactly one `finished`, carrying the post action persisted under
// "transfer/lastPostAction" at that moment: the one the run started with, or
// the one the user picked meanwhile. GUI thread only.
class ReservationQueueRunner : public QObject
{
    Q_OBJECT
public:
    explicit ReservationQueueRunner(QObject *parent = nullptr);
    ~ReservationQueueRunner() override;

    static bool needsLanDispatch(const QList<TransferReservationItem> &items);

    void setLanTransferUi(ReservedEndpointTransferHandler *controller);
    void start(const QList<TransferReservationItem> &items, TransferPostAction postAction,
               SortRuleRepository *repository, TransferReservationStore *store, QObject *dialogParent);
    bool isRunning() const { return m_running; }
    void cancel();

    bool takeLocalPlan();
    void markLocalTransferStarted();
    void onLocalPlanFailed(const QString &message);
    void onLocalPlanAborted();

    // Asked when the journal cannot be written for a run of the user's, with
    // the dialog parent (null when gone); true goes on without a journal.
    // Without a question such a run is cancelled. Folder-watch jobs go on
    // without asking.
    using JournalFailureQuestion = std::function<bool(QObject *dialogParent)>;
    void setJournalFailureQuestion(JournalFailureQuestion question);
    static QString journalFailureQuestionTitle();
    static QString journalFailureQuestionText();

    // Id of the journal this run began; empty when idle or none was written.
    QString journalExecutionId() const { return m_journalId; }

signals:
    void statusChanged(const QString &text);
    void logLine(const QString &line);
    void finished(bool success, bool cancelled, const QString &message, TransferPostAction postAction);

public slots:
    void onLocalTransferFinished(bool success, bool cancelled, const QString &message);

private slots:
    void onEndpointSortFinished(const QString &requestId, bool ok, const QString &errorCode, const QString &message);
    void onEndpointOpsFinished(const QString &requestId, bool ok, const QString &errorCode, const QString &message);
    void onReservedEndpointTransferSettled(bool success, bool cancelled, const QString &message);

private:
    // A report of an engine that arrived inside the call that started the
    // job, before its request id was known.
    struct EarlyReport
    {
        QString requestId;
        bool ok = false;
        QString message;
    };

    void runNext();
    void startLocalItem(const TransferReservationItem &item);
    void startEndpointTransferItem(const TransferReservationItem &item);
    void startEndpointSortItem(const TransferReservationItem &item);
    void finish(bool success, bool cancelled, const QString &message);
    void failWith(const QString &message) { finish(false, false, message); }
    bool beginJournal();
    void settleRequest(bool ok, const QString &message);
    void settleFlagged(bool success, bool cancelled, const QString &message);
    void takeEarlyReport(QList<EarlyReport> *reports, QString *requestId);

    QList<TransferReservationItem> m_items;
    TransferPostAction m_postAction = TransferPostAction::None;
    SortRuleRepository *m_repository = nullptr;
    QPointer<TransferReservationStore> m_store;
    QPointer<QObject> m_dialogParent;
    QPointer<ReservedEndpointTransferHandler> m_lanTransferUi;
    int m_currentIndex = 0;
    bool m_running = false;
    bool m_localPlanPending = false;
    bool m_localTransferStarted = false;
    bool m_reservedTransferPending = false;
    QString m_sortRequestId;
    QString m_opsRequestId;
    std::atomic<bool> m_cancelRequested{false};

    QString m_journalId;
    JournalFailureQuestion m_journalFailureQuestion;
    bool m_awaitingManagerIdle = false;
    bool m_sortStartInCall = false;
    bool m_opsStartInCall = false;
    QList<EarlyReport> m_earlySortReports;
    QList<EarlyReport> m_earlyOpsReports;
};
