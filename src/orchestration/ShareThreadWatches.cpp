#include "orchestration/ShareThreadWatches.h"

void ShareThreadWatches::watchShareOf(const QString &path)
{
    const QString share = ShareCallGuard::shareOf(path);
    if (share.isEmpty() || m_shares.contains(share))
        return;
    m_shares.append(share);
    m_watches.emplace_back(share);
}
