#include "watch/WatchTurnOrder.h"

#include <algorithm>

void WatchTurnOrder::noteReady(const QHash<QString, QStringList> &readyByProfile, qint64 nowMs)
{
    QHash<QString, qint64> readySince;
    m_oldestReady.clear();
    for (auto it = readyByProfile.constBegin(); it != readyByProfile.constEnd(); ++it) {
        for (const QString &path : it.value()) {
            const qint64 since = m_readySince.value(path, nowMs);
            readySince.insert(path, since);
            const auto oldest = m_oldestReady.constFind(it.key());
            if (oldest == m_oldestReady.constEnd() || since < oldest.value())
                m_oldestReady.insert(it.key(), since);
        }
    }
    m_readySince = std::move(readySince);
}

qint64 WatchTurnOrder::waitingSince(const QString &profileId) const
{
    const auto oldest = m_oldestReady.constFind(profileId);
    if (oldest == m_oldestReady.constEnd())
        return -1;
    return std::max(oldest.value(), m_lastTurn.value(profileId, oldest.value()));
}

QStringList WatchTurnOrder::order(const QStringList &candidates) const
{
    QStringList ready;
    for (const QString &id : candidates) {
        if (waitingSince(id) >= 0 && !ready.contains(id))
            ready.append(id);
    }
    std::stable_sort(ready.begin(), ready.end(),
                     [this](const QString &a, const QString &b) { return waitingSince(a) < waitingSince(b); });
    return ready;
}

void WatchTurnOrder::served(const QString &profileId, qint64 nowMs)
{
    m_lastTurn.insert(profileId, nowMs);
}
