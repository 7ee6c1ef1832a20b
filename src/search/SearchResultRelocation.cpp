#include "search/SearchResultRelocation.h"

#include "platform/NativeStat.h"

namespace {
bool searchRelocationEntryExists(const QString &path)
{
    return !path.isEmpty() && NativeStat::query(path, NativeStat::Type, false).ok;
}
} // namespace

SearchResultRelocation::Plan SearchResultRelocation::plan(const QStringList &sources,
                                                          const QList<TransferFileOutcome> &outcomes)
{
    QHash<QString, QString> committed;
    for (const TransferFileOutcome &outcome : outcomes) {
        if (outcome.itemResult == TransferItemResult(0) && !outcome.committedPath.isEmpty())
            committed.insert(outcome.relativePath, outcome.committedPath);
    }
    Plan plan;
    for (const QString &source : sources) {
        if (source.isEmpty() || searchRelocationEntryExists(source) || plan.relocated.contains(source)
            || plan.removed.contains(source))
            continue;
        const QString target = committed.value(source);
        if (!target.isEmpty() && target != source && searchRelocationEntryExists(target))
            plan.relocated.insert(source, target);
        else
            plan.removed.append(source);
    }
    return plan;
}
