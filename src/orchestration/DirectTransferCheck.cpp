#include "orchestration/DirectTransferCheck.h"

#include "orchestration/TransferPlanner.h"
#include "platform/NativeStat.h"
#include "platform/OffThreadTask.h"
#include "transfer/engine/DirectTransferPrep.h"

#include <QDir>
#include <QSet>

#include <cerrno>
#include <utility>

namespace {

// Absent is an answer (the usual messages tell it); anything else means the
// path could not be asked.
bool unreadable(const NativeStat &stat)
{
    return !stat.ok && stat.error != 0 && stat.error != ENOENT && stat.error != ENOTDIR;
}

} // namespace

QString DirectTransferCheck::failureText(const QString &path, int error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (error == ENOTCONN || error == ECONNABORTED)
        return tr("転送できませんでした。共有フォルダ「%1」への接続が切れています。何も転送していません。")
            .arg(shown);
    return tr("転送できませんでした。「%1」を読み取れません（%2）。何も転送していません。")
        .arg(shown, qt_error_string(error));
}

DirectTransferCheck::Facts DirectTransferCheck::gather(const QStringList &sources, const QString &target,
                                                       TransferOperation operation, bool withConflicts)
{
    Facts facts;
    const NativeStat stat = NativeStat::query(target, NativeStat::Type);
    facts.targetIsFolder = stat.ok && stat.directory;
    if (unreadable(stat)) {
        facts.failure = failureText(target, stat.error);
        return facts;
    }
    if (!facts.targetIsFolder)
        return facts;
    facts.insideMessage = TransferPlanner::destinationInsideSourceMessage(sources, target, operation);
    if (!facts.insideMessage.isEmpty())
        return facts;
    if (withConflicts)
        facts.conflicts = DirectTransferPrep::conflictingPaths(sources, target);
    facts.tasks = TransferPlanner::buildPlainTasks(sources, target, operation, nullptr);
    if (facts.tasks.size() < sources.size()) {
        // Sources left out were absent, or could not be asked: only those
        // are asked again, for the reason.
        QSet<QString> planned;
        for (const TransferTask &task : std::as_const(facts.tasks))
            planned.insert(task.sourcePath);
        for (const QString &source : sources) {
            if (planned.contains(source))
                continue;
            const NativeStat missing = NativeStat::query(source, NativeStat::Type, false);
            if (unreadable(missing)) {
                facts.failure = failureText(source, missing.error);
                facts.tasks.clear();
                return facts;
            }
        }
    }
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
