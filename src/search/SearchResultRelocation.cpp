#include "search/SearchResultRelocation.h"

#include "platform/NativeStat.h"

namespace {
bool searchRelocationEntryExists(const QString &path)
{
    return !path.isEmpty() && NativeStat::query(path, NativeStat::Type, false).ok;
}
} // namespace

SearchResultRelocation::Plan SearchResultRelocation::plan(const QStringList &sources,
                                                          const QList<TransferFileOutcome> &outcomes,
                                                          const QStringList &hitPaths)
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
    if (hitPaths.isEmpty())
        return plan;
    // Entries below a folder that went somewhere known went with it.
    const QHash<QString, QString> folders = plan.relocated;
    const QStringList gone = plan.removed;
    for (const QString &hit : hitPaths) {
        if (plan.relocated.contains(hit) || plan.removed.contains(hit) || sources.contains(hit))
            continue;
        bool settled = false;
        for (auto it = folders.constBegin(); it != folders.constEnd() && !settled; ++it) {
            const QString prefix = it.key() + QLatin1Char('/');
            if (hit.startsWith(prefix)) {
                plan.relocated.insert(hit, it.value() + QLatin1Char('/') + hit.mid(prefix.size()));
                settled = true;
            }
        }
        for (const QString &folder : gone) {
            if (!settled && hit.startsWith(folder + QLatin1Char('/')) && !searchRelocationEntryExists(hit)) {
                plan.removed.append(hit);
                settled = true;
            }
        }
    }
    return plan;
}
