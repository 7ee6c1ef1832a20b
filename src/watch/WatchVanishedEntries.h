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
// A file is gone only when the system says nothing is at its path (no such
// file or folder; a link or a folder in its place is still something, and a
// refused or failing look-up proves nothing) while the folder it is judged
// by is there: the deepest watch folder that holds it, or for a file outside
// every watch folder its own folder. An entry below a watch folder that is
// not there now (a drive not mounted) is kept as it is: its file may come
// back with the drive, and its baseline entry or final state must then still
// keep it from being taken again. So is one below a mount point of the
// system's table of file systems that is not mounted now (the folder a
// drive mounts on is there, empty, while the drive is unplugged).
//
// Asks the file system; used on the state's loading thread and, for the
// entries of one scanned folder, on the watch service's thread.
class WatchVanishedEntries
{
public:
    // The watch folders of the profiles, in any form; canonicalised here.
    explicit WatchVanishedEntries(const QStringList &watchFolders);

    bool isGone(const QString &path);

    // Removes every candidate and baseline entry whose file is gone; returns
    // how many paths went.
    int dropGone(WatchCandidateStore *store);

    // Whether a (canonical) watch folder is there to judge its files by: a
    // folder that exists, and not the folder an unplugged drive of the
    // system's table mounts on. Asked once per folder.
    bool folderIsThere(const QString &folder);

    // After a scan of the canonical watch folder root that listed files: the
    // paths below root, not listed, whose file is gone and whose entries are
    // all settled, i.e. a baseline entry and a candidate only in a released
    // state and not among the busy paths. An open candidate is left to the
    // stability pass, which ends it when its file is missing.
    QStringList goneAfterScan(const WatchCandidateStore &store, const QString &root,
                              const QList<WatchScanFile> &files, const QStringList &busy);

private:
    QStringList m_folderKeys; // deepest first
    QHash<QString, bool> m_folderThere;
};
