#include "platform/ShareMountMemory.h"

#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QHash>
#include <QList>

#include <mutex>
#include <utility>

namespace {

struct Remembered
{
    QString share;
    QString fileSystem;
};

struct Memory
{
    std::mutex mutex;
    QHash<QString, Remembered> folders; // by clean absolute path
};

Memory &memory()
{
    static Memory *m = new Memory; // never destroyed: worker threads may ask while the process ends
    return *m;
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    return path == folder || folder == QLatin1String("/")
           || (path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

} // namespace

void ShareMountMemory::note(const QString &folder)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return;
    const QString clean = QDir::cleanPath(folder);
    const QString share = ShareCallGuard::shareOf(clean);
    if (share.isEmpty())
        return;
    const QString fileSystem = ShareCallGuard::fileSystemAt(share);
    Memory &m = memory();
    std::lock_guard lock(m.mutex);
    m.folders.insert(clean, {share, fileSystem});
}

ShareMountMemory::Gone ShareMountMemory::goneFrom(const QString &path)
{
    Gone gone;
    if (!path.startsWith(QLatin1Char('/')))
        return gone;
    const QString clean = QDir::cleanPath(path);
    QList<std::pair<QString, Remembered>> holding;
    {
        Memory &m = memory();
        std::lock_guard lock(m.mutex);
        for (auto it = m.folders.constBegin(); it != m.folders.constEnd(); ++it) {
            if (isAtOrBelow(clean, it.key()))
                holding.append({it.key(), it.value()});
        }
    }
    if (holding.isEmpty())
        return gone;
    // The table as it is now, not as a look a moment ago found it: this is
    // the last look before a file is written. Asked outside the lock: the
    // table may be read again.
    ShareCallGuard::lookAtMountTableNow();
    for (const auto &[folder, remembered] : std::as_const(holding)) {
        const QString share = ShareCallGuard::shareOf(folder);
        if (share == remembered.share && ShareCallGuard::fileSystemAt(share) == remembered.fileSystem)
            continue;
        gone.folder = folder;
        gone.share = remembered.share;
        // Something mounted at the share's place, or holding the folder now.
        gone.other = !share.isEmpty() || ShareCallGuard::mountPointOf(remembered.share) == remembered.share;
        return gone;
    }
    return gone;
}
