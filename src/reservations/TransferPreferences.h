#pragma once

#include "reservations/ProgressAutoShowKind.h"
#include "reservations/TransferPostAction.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferOperation.h"

#include <QList>
#include <QString>
#include <QVariant>

// The user's standing and last choices around transfers: operation, post
// action, conflict policy, progress-window auto-show and the folder-distribution
// defaults. Stateless free functions over the settings store; readers accept
// every older written form, writers store one canonical id and save at once.

QString transferOperationLabel(TransferOperation operation);
QString transferOperationId(TransferOperation operation);
TransferOperation transferOperationFromStored(const QVariant &value);

QString transferPostActionLabel(TransferPostAction action);
QString transferPostActionId(TransferPostAction action);
TransferPostAction transferPostActionFromStored(const QVariant &value);
TransferPostAction loadPersistedTransferPostAction();
void persistTransferPostAction(TransferPostAction action);
TransferPostAction loadDefaultTransferPostAction();
void persistDefaultTransferPostAction(TransferPostAction action);

TransferConflictPolicy transferConflictPolicyFromStored(const QVariant &value);
TransferConflictPolicy loadDefaultTransferConflictPolicy();
TransferConflictPolicy loadLastOrDefaultTransferConflictPolicy();
void persistLastTransferConflictPolicy(TransferConflictPolicy policy);
void persistDefaultTransferConflictPolicy(TransferConflictPolicy policy);

QString progressAutoShowSettingsKey(ProgressAutoShowKind kind); // empty for Mixed
bool progressWindowAutoShowEnabled(ProgressAutoShowKind kind);
// Which auto-show setting applies to a planned run. Asks the system for the
// volumes of both paths of every task; GUI thread, when a run starts.
ProgressAutoShowKind classifyTaskProgressAutoShow(const QList<TransferTask> &tasks);
// The same for a reservation run before it is planned: rules win over LAN,
// LAN over the volumes of each item's first source and its destination.
ProgressAutoShowKind classifyReservationProgressAutoShow(const QList<TransferReservationItem> &items);

QString normalizeStoredFilesystemPath(const QString &path);
TransferOperation loadLastFolderDistributionOperation();
QString loadLastFolderDistributionDestination();
void persistFolderDistributionDefaults(const QString &destinationPath, TransferOperation operation);
