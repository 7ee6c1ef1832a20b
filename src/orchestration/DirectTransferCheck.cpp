#include "orchestration/DirectTransferCheck.h"

#include "orchestration/TransferPlanner.h"
#include "platform/NativeStat.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/DirectTransferPrep.h"

#include <QMetaObject>
#include <QMutex>

#include <memory>
#include <thread>

bool DirectTransferCheck::mayWait(const QStringList &sources, const QString &target)
{
    if (!ShareCallGuard::shareOf(target).isEmpty())
        return true;
    for (const QString &source : sources) {
        if (!ShareCallGuard::shareOf(source).isEmpty())
            return true;
    }
    return false;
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
    // The thread's way back, cleared when the receiver goes, so the answer
    // never reaches an object that is gone.
    struct Channel
    {
        QMutex mutex;
        QObject *receiver = nullptr;
    };
    auto channel = std::make_shared<Channel>();
    channel->receiver = receiver;
    const QMetaObject::Connection gone = QObject::connect(receiver, &QObject::destroyed, [channel] {
        QMutexLocker lock(&channel->mutex);
        channel->receiver = nullptr;
    });
    // Detached: a share that never answers again keeps only this thread,
    // which then ends with the program.
    std::thread([sources, target, operation, withConflicts, channel, gone, done = std::move(done)] {
        const Facts facts = gather(sources, target, operation, withConflicts);
        QMutexLocker lock(&channel->mutex);
        QObject *to = channel->receiver;
        if (!to)
            return;
        // Posted while the lock keeps the receiver alive; Qt drops the call
        // if the receiver is deleted before it runs.
        QMetaObject::invokeMethod(
            to,
            [gone, done, facts] {
                QObject::disconnect(gone);
                done(facts);
            },
            Qt::QueuedConnection);
    }).detach();
}
