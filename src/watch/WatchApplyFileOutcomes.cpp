#include "watch/WatchApplyFileOutcomes.h"

#include "platform/NativeStat.h"
#include "platform/ShareCallGuard.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPathCache.h"

#include <QCoreApplication>
#include <QHash>

#include <optional>

WatchOutcomeCounts watchApplyFileOutcomes(WatchCandidateStore *store, const QStringList &paths,
                                          const QList<TransferFileOutcome> &outcomes,
                                          WatchExecutionMode mode, bool cancelled,
                                          const QString &message)
{
    WatchOutcomeCounts counts;
    if (!store)
        return counts;

    WatchCanonicalPathCache canonical;
    QHash<QString, const TransferFileOutcome *> byPath;
    byPath.reserve(outcomes.size());
    for (const TransferFileOutcome &outcome : outcomes) {
        const QString key = canonical.canonical(outcome.relativePath);
        if (!key.isEmpty())
            byPath.insert(key, &outcome); // a later result for the same file wins
    }

    for (const QString &entry : paths) {
        const QString path = canonical.canonical(entry);
        WatchCandidate *candidate = store->find(path);
        const auto found = byPath.constFind(path);
        if (found == byPath.constEnd()) {
            if (cancelled) {
                store->setState(path, WatchCandidateState::WaitingStable, message);
            } else {
                store->setState(path, WatchCandidateState::Failed,
                                message.isEmpty()
                                    ? QCoreApplication::translate("WatchTypes", "結果なし")
                                    : message);
                ++counts.failedCount;
            }
            continue;
        }

        const TransferFileOutcome &outcome = **found;
        switch (outcome.status()) {
        case 0: {
            const QString profileId = candidate ? candidate->profileId : QString();
            store->setState(path, WatchCandidateState::Completed, QString());
            ++counts.successCount;
            if (mode == WatchExecutionMode::Move && outcome.sourceRemoved)
                ++counts.deletedSourceCount;
            // Size and time from the file's metadata; the file is not read.
            // A NUL would cut the name short at the system call and name
            // another file. On a share the GUI thread asks through its
            // guard: one that does not answer in time leaves a copied
            // file's entry completed (never taken again) and a moved one's
            // gone, as its file is.
            const std::optional<NativeStat> st =
                path.contains(QChar(0)) ? std::optional<NativeStat>(NativeStat())
                                        : ShareCallGuard::call<NativeStat>(path, [path] {
                                              return NativeStat::query(path, NativeStat::Size | NativeStat::ModifiedTime);
                                          });
            // With the file system it lies on: out of reach later, it is
            // not taken for gone.
            if (st && st->ok)
                store->markBaseline(path, profileId, st->size, st->modifiedMs, st->device);
            else if (st || (mode == WatchExecutionMode::Move && outcome.sourceRemoved))
                store->remove(path);
            break;
        }
        case 1:
            store->setState(path, WatchCandidateState::WaitingStable, QString());
            if (candidate)
                candidate->stableHits = 0;
            ++counts.sourceChangedCount;
            break;
        case 2:
            store->setState(path, WatchCandidateState::Ignored, message);
            ++counts.skippedCount;
            break;
        case 3:
            store->setState(path, WatchCandidateState::SkippedConflict, QString());
            ++counts.skippedCount;
            break;
        case 4:
            store->setState(path, WatchCandidateState::Failed, message);
            ++counts.failedCount;
            break;
        case 5:
            store->setState(path, WatchCandidateState::WaitingStable, message);
            break;
        default:
            break;
        }
    }
    return counts;
}
