#include "watch/WatchVanishedEntries.h"

#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchPathSafety.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Only "nothing there" counts: a refused or failing look-up (a share that
// answers slowly, a folder without permission) leaves the entry alone.
bool nothingAt(const QString &path)
{
    struct stat st;
    if (::lstat(NativePath::encode(path).constData(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

bool settled(const WatchCandidate &candidate, const QSet<QString> &busy)
{
    return !watchCandidateStateIsOpen(candidate.state) && !busy.contains(candidate.path);
}

} // namespace

WatchVanishedEntries::WatchVanishedEntries(const QStringList &watchFolders)
{
    for (const QString &folder : watchFolders) {
        if (folder.trimmed().isEmpty())
            continue;
        const QString key = WatchPathRules::keyOfCanonical(watchCanonicalPath(folder));
        if (!key.isEmpty() && !m_folderKeys.contains(key))
            m_folderKeys.append(key);
    }
    // A watch folder inside another one judges its own files.
    std::sort(m_folderKeys.begin(), m_folderKeys.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

bool WatchVanishedEntries::folderIsThere(const QString &folder)
{
    auto it = m_folderThere.constFind(folder);
    if (it != m_folderThere.constEnd())
        return it.value();
    const NativeDirectoryReader::Status st = NativeDirectoryReader::statusOf(folder, true);
    const bool there = st.ok && st.directory;
    m_folderThere.insert(folder, there);
    return there;
}

bool WatchVanishedEntries::isGone(const QString &path)
{
    // A NUL would cut the name short at the system call and ask about
    // another file.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    if (!nothingAt(path))
        return false;
    const QString key = WatchPathRules::keyOfCanonical(path);
    for (const QString &folderKey : std::as_const(m_folderKeys)) {
        if (WatchPathRules::keyIsBelow(key, folderKey))
            return folderIsThere(folderKey);
    }
    return folderIsThere(WatchPathRules::parentOf(path));
}

int WatchVanishedEntries::dropGone(WatchCandidateStore *store)
{
    if (!store)
        return 0;
    QStringList gone;
    const QList<WatchCandidate> candidates = store->all();
    for (const WatchCandidate &candidate : candidates) {
        if (isGone(candidate.path))
            gone.append(candidate.path);
    }
    const QList<WatchScanFile> baseline = store->baselineEntries();
    for (const WatchScanFile &entry : baseline) {
        // A path with a candidate was judged above.
        if (!store->find(entry.path) && isGone(entry.path))
            gone.append(entry.path);
    }
    for (const QString &path : std::as_const(gone))
        store->remove(path);
    return int(gone.size());
}

QStringList WatchVanishedEntries::goneAfterScan(const WatchCandidateStore &store, const QString &root,
                                                const QList<WatchScanFile> &files, const QStringList &busy)
{
    QStringList gone;
    const QString rootKey = WatchPathRules::keyOfCanonical(root);
    if (rootKey.isEmpty())
        return gone;
    QSet<QString> listed;
    listed.reserve(files.size());
    for (const WatchScanFile &file : files)
        listed.insert(file.path);
    const QSet<QString> busySet(busy.begin(), busy.end());
    WatchVanishedEntries judge({root});
    // Listed files are there; the rest of the folder's entries are few (gone
    // files, names the scan filters out), and only those are looked up.
    const auto unlistedBelowRoot = [&](const QString &path) {
        return !listed.contains(path) && WatchPathRules::keyIsBelow(WatchPathRules::keyOfCanonical(path), rootKey);
    };
    const QList<WatchCandidate> candidates = store.all();
    for (const WatchCandidate &candidate : candidates) {
        if (settled(candidate, busySet) && unlistedBelowRoot(candidate.path) && judge.isGone(candidate.path))
            gone.append(candidate.path);
    }
    const QList<WatchScanFile> baseline = store.baselineEntries();
    for (const WatchScanFile &entry : baseline) {
        // A path with a candidate was judged above (or is still open).
        if (!store.find(entry.path) && unlistedBelowRoot(entry.path) && judge.isGone(entry.path))
            gone.append(entry.path);
    }
    return gone;
}
