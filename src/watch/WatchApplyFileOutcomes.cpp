#include "watch/WatchApplyFileOutcomes.h"

#include "platform/NativeStat.h"
#include "platform/ShareCallGuard.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPathCache.h"
#include "watch/WatchPathSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <optional>

WatchFileOutcomeLooks watchLookAtFileOutcomes(const QStringList &paths, const QList<TransferFileOutcome> &outcomes,
                                              bool sharesAnswer)
{
    WatchFileOutcomeLooks looks;
    WatchCanonicalPathCache cache;
    // A share that does not answer leaves a path as written, cleaned, as
    // watchCanonicalPath does then.
    const auto canonical = [&cache, sharesAnswer](const QString &path) {
        if (!sharesAnswer) {
            const QString absolute = WatchPathRules::absoluteText(path);
            if (!absolute.isEmpty() && !ShareCallGuard::shareOf(absolute).isEmpty())
                return QDir::cleanPath(absolute);
        }
        return cache.canonical(path);
    };
    QHash<QString, int> statusByKey;
    looks.outcomeKeys.reserve(outcomes.size());
    for (const TransferFileOutcome &outcome : outcomes) {
        const QString key = canonical(outcome.relativePath);
        looks.outcomeKeys.append(key);
        if (!key.isEmpty())
            statusByKey.insert(key, outcome.status()); // a later result for the same file wins
    }
    looks.paths.reserve(paths.size());
    for (const QString &entry : paths) {
        const QString path = canonical(entry);
        looks.paths.append(path);
        if (statusByKey.value(path, -1) != 0 || looks.doneStats.contains(path))
            continue;
        // Size and time from the file's metadata; the file is not read. A
        // NUL would cut the name short at the system call and name another
        // file.
        std::optional<NativeStat> st;
        if (path.contains(QChar(0)))
            st = NativeStat();
        else if (sharesAnswer || ShareCallGuard::shareOf(path).isEmpty())
            st = ShareCallGuard::call<NativeStat>(
                path, [path] { return NativeStat::query(path, NativeStat::Size | NativeStat::ModifiedTime); });
        looks.doneStats.insert(path, st);
    }
    return looks;
}

WatchOutcomeCounts watchApplyFileOutcomes(WatchCandidateStore *store, const QStringList &paths,
                                          const QList<TransferFileOutcome> &outcomes,
                                          WatchExecutionMode mode, bool cancelled,
                                          const QString &message)
{
    if (!store)
        return WatchOutcomeCounts();
    return watchApplyFileOutcomes(store, paths, outcomes, watchLookAtFileOutcomes(paths, outcomes), mode, cancelled,
                                  message);
}

WatchOutcomeCounts watchApplyFileOutcomes(WatchCandidateStore *store, const QStringList &paths,
                                          const QList<TransferFileOutcome> &outcomes,
                                          const WatchFileOutcomeLooks &looks, WatchExecutionMode mode,
                                          bool cancelled, const QString &message)
{
    WatchOutcomeCounts counts;
    if (!store || looks.outcomeKeys.size() != outcomes.size() || looks.paths.size() != paths.size())
        return counts;

    QHash<QString, const TransferFileOutcome *> byPath;
    byPath.reserve(outcomes.size());
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        const QString &key = looks.outcomeKeys.at(i);
        if (!key.isEmpty())
            byPath.insert(key, &outcomes.at(i)); // a later result for the same file wins
    }

    for (const QString &path : looks.paths) {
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
            else if (mode == WatchExecutionMode::Move)
                counts.keptUnproven.append(QFileInfo(path).fileName());
            // Looked up before (watchLookAtFileOutcomes): a share that did
            // not answer leaves a copied file's entry completed (never taken
            // again) and a moved one's gone, as its file is.
            const std::optional<NativeStat> st = looks.doneStats.value(path);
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
            counts.keptChanged.append(QFileInfo(path).fileName());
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
