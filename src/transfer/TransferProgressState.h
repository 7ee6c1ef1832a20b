#pragma once

#include "transfer/TransferPlanningProgress.h"
#include "transfer/ProgressInfo.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

// Which way a LAN job moves data.
enum class TransferDirection : int {
    None = 0,
    Send = 1,
    Receive = 2,
    RemoteOperation = 3,
};

// State of a LAN session or job.
enum class TransferSessionStatus : int {
    Idle = 0,
    Connecting = 1,
    Authenticating = 2,
    Preparing = 3,
    WaitingAccept = 4,
    Transferring = 5,
    Completing = 6,
    Cancelling = 7,
    Success = 8,
    Failed = 9,
    Cancelled = 10,
    SendingManifest = 11,
    WaitingManifestReady = 12,
    ReceivingManifest = 13,
    ValidatingManifest = 14,
    WaitingCompleteAck = 15,
    OutcomeUnknown = 16,
};


// One progress snapshot of a LAN session, a remote file operation or a
// distribution job. A plain value handed between threads by copy.
struct TransferProgressState
{
    QString requestId;
    TransferDirection direction = TransferDirection::None;
    TransferSessionStatus status = TransferSessionStatus::Idle;
    PlanningPhase phase = PlanningPhase::None;
    QString processingLocation;
    QString title;
    QString peerDeviceId;
    QString peerName;
    QString currentFileName;
    QString currentFilePath;
    qint64 totalBytes = 0;
    qint64 completedBytes = 0;
    qint64 currentFileBytes = 0;
    qint64 currentFileTotalBytes = 0;
    qint32 completedFiles = 0;
    qint32 totalFiles = 0;
    qint32 itemCount = 0;
    qint32 skippedFiles = 0;
    qint32 skippedChangedFiles = 0;
    qint32 skippedMissingFiles = 0;
    qint32 skippedConflictFiles = 0;
    qint32 autoRenameFiles = 0;
    qint32 overwrittenFiles = 0;
    qint64 skippedBytes = 0;
    QStringList skippedNames;
    double instantSpeedBps = 0.0;
    double smoothedSpeedBps = 0.0;
    qint64 elapsedMs = 0;
    qint32 idleSeconds = 0;
    QString phaseText;
    QString message;
    // The failure text of a finished LAN session; empty on success.
    QString errorMessage;
    bool outcomeUnknown = false;
    qint32 windowRole = 0;
    bool hasCollectionFields = false;
    bool collectionSorts = false;
    QStringList collectionRuleSets;
    QString collectionSummary;

    // The generic record of the progress window.
    ProgressInfo toProgressInfo() const;
};

// The smoothed speed when it is finite and above 1, else the instant speed
// under the same test, else 0.
double effectiveTransferSpeedBps(const TransferProgressState &state);
// "計算中" for negative seconds, else "残り 約…" in seconds, minutes or hours.
QString formatTransferRemainingText(qint64 seconds);
// The remaining-time text shown for a snapshot.
QString transferEtaDisplayText(const TransferProgressState &state);

Q_DECLARE_METATYPE(TransferProgressState)
