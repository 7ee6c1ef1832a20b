#pragma once

#include "transfer/ProgressInfo.h"
#include "reservations/TransferPostAction.h"
#include "reservations/TransferTask.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class TransferReservationStore;

// The main window's adapter to the execution manager: starts planned and
// direct transfers, answers whether one is under way, keeps the short activity
// text of the status line and passes on log lines and the end of each run.
// Holds no widget: what the status bar and the reservation panel should show
// goes out as signals that the main window connects to them. GUI thread only.
class TransferUiController : public QObject
{
    Q_OBJECT
public:
    explicit TransferUiController(QObject *parent = nullptr);

    static constexpr int kActivityIntervalMs = 80;

    bool startTransfer(const QList<TransferTask> &tasks, TransferPostAction postAction,
                       TransferReservationStore *store, bool fromReservations);
    bool isTransferRunning() const;
    void revealProgressWindow();
    QString activityText() const { return m_activityText; }

signals:
    void activityChanged();
    void transferCompleted(bool success, bool cancelled, const QString &message);
    void logLine(const QString &line);
    // A short message for the status bar, shown for timeoutMs.
    void statusMessage(const QString &text, int timeoutMs);
    // For the reservation panel: the running state, its planning status to be
    // cleared, and its detail view to be refreshed.
    void reservationRunningChanged(bool running);
    void reservationPlanningStatusCleared();
    void reservationDetailRefreshRequested();

public slots:
    void onRunningChanged(bool running);
    void onProgressUpdated(const ProgressInfo &info);
    void onTransferFinished(bool success, bool cancelled, const QString &message);

private:
    QString m_activityText;
    QElapsedTimer m_activityThrottle;
};
