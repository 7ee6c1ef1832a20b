#include "watch/WatchVanishedEntries.h"

#include "platform/MountTable.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchPathSafety.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <sys/stat.h>

namespace {

// Only "nothing there" counts: a refused or failing look-up (a share that
// answers slowly, a folder without permission) leaves the entry alone.
// A share that does not answer proves nothing either.
bool nothingAt(const QString &path)
{
    const QByteArray native = NativePath::encode(path);
    return ShareCallGuard::call<bool>(path, [native] {
               struct stat st;
               if (::lstat(native.constData(), &st) == 0)
                   return false;
               return errno == ENOENT || errno == ENOTDIR;
           }).value_or(false);
}

// A folder with this many entries is read instead of looking each up.
constexpr qsizetype ListFolderFrom = 32;

bool released(const WatchCandidate &candidate, const QSet<QString> &busy)
{
    return !watchCandidateStateIsOpen(candidate.state) && !busy.contains(candidate.path);
}

// The file system of the deepest folder on the path that exists (links
// followed, as the path's own look-up follows them); 0 when a look-up fails
// otherwise than by nothing being there.
quint64 deviceOfDeepestFolder(const QString &path)
{
    QByteArray native = NativePath::encode(path);
    return ShareCallGuard::call<quint64>(path, [folder = std::move(native)]() mutable -> quint64 {
               for (;;) {
                   const qsizetype slash = folder.lastIndexOf('/');
                   if (slash < 0 || folder == "/")
                       return 0;
                   folder.truncate(slash == 0 ? 1 : slash);
                   struct stat st;
                   if (::stat(folder.constData(), &st) == 0)
                       return quint64(st.st_dev);
                   if (errno != ENOENT && errno != ENOTDIR)
                       return 0;
               }
           }).value_or(0);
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
    // A drive named in the system's table and unplugged leaves the empty
    // folder it mounts on: that folder proves nothing about the drive's files,
    // and forgetting them would take them all again when it is back. Nor
    // does a share that does not answer.
    const bool there = ShareCallGuard::call<bool>(folder, [folder] {
                           const NativeDirectoryReader::Status st = NativeDirectoryReader::statusOf(folder, true);
                           return st.ok && st.directory && !MountTable::awaitsConfiguredMount(folder);
                       }).value_or(false);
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

bool WatchVanishedEntries::isGoneFromItsFileSystem(const QString &path, quint64 seenOn)
{
    if (seenOn == 0 || path.contains(QChar(0)))
        return false;
    return deviceOfDeepestFolder(path) == seenOn;
}

bool WatchVanishedEntries::leavesNow(WatchCandidateStore *store, const QString &path, qint64 nowMs,
                                     qint64 unfiledRetentionMs)
{
    qint64 since = store->missingSince(path);
    if (since == 0) {
        since = nowMs;
        store->setMissingSince(path, since);
    }
    // A settled entry is what keeps its file from being taken again: kept
    // while its file is out of reach, however long.
    if (store->isSettled(path))
        return nowMs - since >= SettledRetentionMs && isGoneFromItsFileSystem(path, store->seenOn(path));
    return nowMs - since >= unfiledRetentionMs;
}

int WatchVanishedEntries::dropGone(WatchCandidateStore *store, qint64 nowMs)
{
    if (!store)
        return 0;
    // By folder: a folder holding many entries is read once, and only the
    // names it does not show are looked up one by one (a large state is
    // otherwise dominated by the kernel's path walks).
    QHash<QString, QStringList> byFolder;
    const QList<WatchCandidate> candidates = store->all();
    for (const WatchCandidate &candidate : candidates)
        byFolder[WatchPathRules::parentOf(candidate.path)].append(candidate.path);
    const QList<WatchScanFile> baseline = store->baselineEntries();
    for (const WatchScanFile &entry : baseline) {
        if (!store->find(entry.path))
            byFolder[WatchPathRules::parentOf(entry.path)].append(entry.path);
    }
    QStringList gone;
    for (auto it = byFolder.constBegin(); it != byFolder.constEnd(); ++it) {
        const QStringList &paths = it.value();
        QSet<QByteArray> names;
        if (paths.size() >= ListFolderFrom) {
            const QString folder = it.key();
            names = ShareCallGuard::call<QSet<QByteArray>>(folder, [folder] {
                        QSet<QByteArray> listed;
                        NativeDirectoryReader reader(folder);
                        NativeDirectoryReader::Entry entry;
                        while (reader.isOpen() && reader.next(entry))
                            listed.insert(entry.name);
                        return listed;
                    }).value_or(QSet<QByteArray>());
        }
        for (const QString &path : paths) {
            if (!names.isEmpty() && names.contains(NativePath::encode(WatchPathRules::fileNameOf(path))))
                continue;
            // An entry of a recording that was never filed goes at once.
            if (isGone(path) && leavesNow(store, path, nowMs, 0))
                gone.append(path);
        }
    }
    for (const QString &path : std::as_const(gone))
        store->remove(path);
    return int(gone.size());
}

QStringList WatchVanishedEntries::goneAfterScan(const WatchCandidateStore &store, const QString &root,
                                                const QList<WatchScanFile> &files, const QStringList &busy)
{
    QStringList gone;
    // Listed files are there; the rest of the folder's entries are few (gone
    // files, names the scan filters out), and only those are looked up.
    const QStringList unlisted = store.unlistedPathsBelow(root, files);
    if (unlisted.isEmpty())
        return gone;
    const QSet<QString> busySet(busy.begin(), busy.end());
    for (const QString &path : unlisted) {
        // An open candidate is the stability pass's to end.
        const WatchCandidate *candidate = store.find(path);
        if (candidate && !released(*candidate, busySet))
            continue;
        if (isGone(path))
            gone.append(path);
    }
    return gone;
}
