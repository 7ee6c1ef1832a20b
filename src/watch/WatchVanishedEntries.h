#pragma once

#include "watch/WatchScanFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class WatchCandidateStore;

// Which entries of the watch state name files that are gone, so that the
// state stays bounded by what is in the watched folders instead of keeping
// every recording deleted before it was taken.
//
// Two kinds of entries are told apart (WatchCandidateStore::isSettled). An
// entry of a recording whose file went before it was filed goes as soon as
// its file is gone: nothing of it was filed, and if it comes back it should
// be taken. A settled entry (a file there before the watch began, one
// already filed, one left as a conflict) is what keeps its file from being
// taken again, so it goes only when its file is gone for good: missing for
// SettledRetentionMs (a folder moved aside and back), counted from when it
// was first found missing (kept in the state), and missing from the file
// system it was last seen on. A drive, share or folder out of reach leaves
// the deepest folder that exists on the path on another file system than
// the file was seen on, wherever it was mounted (at, above or below the
// watch folder, by hand, by a unit or by the system's table); such a file
// is out of reach, not gone. An entry whose file system was never noted (a
// state of an older version) is kept until its file is seen again.
//
// A file is gone only when the system says nothing is at its path (no such
// file or folder; a link or a folder in its place is still something, and a
// refused or failing look-up proves nothing) while the folder it is judged
// by is there: the deepest watch folder that holds it, or for a file outside
// every watch folder its own folder. An entry below a watch folder that is
// not there now (a drive not mounted) is kept as it is: its file may come
// back with the drive, and its baseline entry or final state must then still
// keep it from being taken again. So is one whose judging folder lies at or
// below a mount point of the system's table of file systems that is not
// mounted now (the folder a drive mounts on is there, empty, while the drive
// is unplugged). A drive mounted further down, inside the watch folder, is
// told by the file system its settled entries were last seen on.
//
// Asks the file system; used on the state's loading thread and, for the
// entries of one scanned folder, on the watch service's thread for a local
// folder and on the share's own thread for a folder on a share.
class WatchVanishedEntries
{
public:
    // How long a settled entry's file must have been missing before its
    // entry may go: long enough for a folder moved aside and back.
    static constexpr qint64 SettledRetentionMs = 7LL * 24 * 60 * 60 * 1000;

    // The watch folders of the profiles, in any form; canonicalised here.
    explicit WatchVanishedEntries(const QStringList &watchFolders);

    // Nothing at the path while the folder it is judged by is there.
    bool isGone(const QString &path);
    // For a file isGone found: whether the deepest folder on its path that
    // exists lies on the file system the file was last seen on (seenOn), so
    // that the file is gone from it and not out of reach. False for a file
    // system not known (0) and when a look-up fails otherwise than by
    // nothing being there.
    static bool isGoneFromItsFileSystem(const QString &path, quint64 seenOn);
    // For a file isGone found: notes when it was first found missing (kept
    // in the store) and tells whether its entry goes now, a settled one when
    // gone for good, another once missing for unfiledRetentionMs.
    static bool leavesNow(WatchCandidateStore *store, const QString &path, qint64 nowMs,
                          qint64 unfiledRetentionMs);

    // At start: removes the entries whose files are gone (a settled entry
    // only when gone for good, by the time nowMs, its missing time noted
    // when first found missing); returns how many paths went.
    int dropGone(WatchCandidateStore *store, qint64 nowMs);

    // Whether a (canonical) watch folder is there to judge its files by: a
    // folder that exists, and not the folder an unplugged drive of the
    // system's table mounts on. Asked once per folder.
    bool folderIsThere(const QString &folder);

    // After a scan of the canonical watch folder root that listed files: the
    // paths below root, not listed, whose file is gone (isGone) and whose
    // entries are all released, i.e. a baseline entry and a candidate only
    // in a released state and not among the busy paths. An open candidate
    // is left to the stability pass, which ends it when its file is missing.
    QStringList goneAfterScan(const WatchCandidateStore &store, const QString &root,
                              const QList<WatchScanFile> &files, const QStringList &busy);

private:
    QStringList m_folderKeys; // deepest first
    QHash<QString, bool> m_folderThere;
};
