#pragma once

#include "lan/protocol/TransferFileOutcome.h"
#include "watch/WatchExecutionMode.h"
#include "watch/WatchFileOutcomeLooks.h"
#include "watch/WatchOutcomeCounts.h"

#include <QList>
#include <QString>
#include <QStringList>

class WatchCandidateStore;

// Folds the per-file results of one watch transfer run back into the store:
// each path the run was given takes the state its result calls for, files
// left in place enter the baseline, moved files leave the store. A path
// without a result failed ("結果なし" when the run gave no message), unless
// the run was cancelled; then it waits again. A null store gives zeros.
WatchOutcomeCounts watchApplyFileOutcomes(WatchCandidateStore *store, const QStringList &paths,
                                          const QList<TransferFileOutcome> &outcomes,
                                          WatchExecutionMode mode, bool cancelled,
                                          const QString &message);

// The same in two steps: the look-ups, on any thread (on a share's own
// thread for paths on that share; sharesAnswer false: nothing on a share is
// asked, and every look there counts as not answered), then the folding,
// which asks the file system nothing.
WatchFileOutcomeLooks watchLookAtFileOutcomes(const QStringList &paths, const QList<TransferFileOutcome> &outcomes,
                                              bool sharesAnswer = true);
WatchOutcomeCounts watchApplyFileOutcomes(WatchCandidateStore *store, const QStringList &paths,
                                          const QList<TransferFileOutcome> &outcomes,
                                          const WatchFileOutcomeLooks &looks, WatchExecutionMode mode,
                                          bool cancelled, const QString &message);
