#pragma once

#include "platform/ShareCallGuard.h"

#include <QString>
#include <QStringList>

#include <list>

// While it lives, the calls this thread makes into the shares holding the
// paths it was given, each that returns, tell the share guard the share
// answers (one ShareCallGuard::ThreadWatch a share). For a worker that looks
// at its files itself, outside the guard.
class ShareThreadWatches
{
public:
    ShareThreadWatches() = default;
    ShareThreadWatches(const ShareThreadWatches &) = delete;
    ShareThreadWatches &operator=(const ShareThreadWatches &) = delete;

    // Watches the share holding path, once a share; a local path adds nothing.
    void watchShareOf(const QString &path);

private:
    QStringList m_shares;
    std::list<ShareCallGuard::ThreadWatch> m_watches;
};
