#include "orchestration/DirectTransferCheck.h"

#include "orchestration/TransferPlanner.h"
#include "platform/NativeStat.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/DirectTransferPrep.h"

#include <utility>

bool DirectTransferCheck::mayWait(const QStringList &sources, const QString &target)
{
    return ShareCallGuard::anyOnShare(sources + QStringList{target});
}

DirectTransferCheck::Facts DirectTransferCheck::gather(const QStringList &sources, const QString &target,
                                                       TransferOperation operation, bool withConflicts)
{
    Facts facts;
    const NativeStat stat = NativeStat::query(target, NativeStat::Type);
    facts.targetIsFolder = stat.ok && stat.directory;
    if (!facts.targetIsFolder)
        return facts;
    facts.insideMessage = TransferPlanner::destinationInsideSourceMessage(sources, target, operation);
    if (!facts.insideMessage.isEmpty())
        return facts;
    if (withConflicts)
        facts.conflicts = DirectTransferPrep::conflictingPaths(sources, target);
    facts.tasks = TransferPlanner::buildPlainTasks(sources, target, operation, nullptr);
    return facts;
}

void DirectTransferCheck::gatherElsewhere(const QStringList &sources, const QString &target,
                                          TransferOperation operation, bool withConflicts, QObject *receiver,
                                          Done done)
{
    OffThreadTask::run<Facts>(
        receiver, sources + QStringList{target}, [sources, target, operation, withConflicts] {
            return gather(sources, target, operation, withConflicts);
        },
        std::move(done));
}
