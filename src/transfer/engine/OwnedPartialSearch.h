#pragma once

#include "transfer/engine/StrandedPartial.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <dirent.h>
#include <sys/stat.h>

// One search for the partial files a killed run left in a folder on a share
// (a StrandedPartial with searchFolder), done in slices: each step() reads
// for a bounded time and returns, so that no single call into the share
// holds its thread for long, filing to the same share gets its turn between
// slices, and the progress made so far can be saved (progress()), from which
// a later search, after a kill, goes on: the folders read to their end are
// not read again, and the folder it was reading is read again from its
// start (never passed by a count of entries: the listing may have changed
// meanwhile), so a record is settled only once every folder it reached was
// read to its end. Each entry read tells the share's
// guard that the share answers. Removes only regular files whose names carry
// the run's own suffix, follows no link, reads each folder once, and puts
// an orphaned replace backup back under its name, as OwnedPartialWalk does.
// step() runs on the share's own thread; progress() from any thread.
class OwnedPartialSearch
{
public:
    enum class Step {
        More,   // not done yet: step again
        Done,   // every folder read (progress().searchRemoved files went)
        Gone,   // the folder is not there: nothing to search
        Failed, // a call failed (error); the progress stays for a later step
    };
    struct Result
    {
        Step step = Step::Failed;
        int error = 0;
    };

    explicit OwnedPartialSearch(const StrandedPartial &entry);
    ~OwnedPartialSearch();
    OwnedPartialSearch(const OwnedPartialSearch &) = delete;
    OwnedPartialSearch &operator=(const OwnedPartialSearch &) = delete;

    // Reads on until budgetMs have passed or budgetEntries entries were
    // handled (at least one), then returns. A step while another runs
    // fails with EBUSY.
    Result step(int budgetMs, int budgetEntries);
    // The record with the progress of the last step.
    StrandedPartial progress() const;

    // Errors that say the share itself is gone (a daemon that died, a link
    // that broke, a server that went away), or that a call may succeed
    // later (out of descriptors or memory), rather than anything about the
    // folder: the search keeps its record and progress and goes on later.
    static bool isShareGoneError(int err);

private:
    Result stepLocked(int budgetMs, int budgetEntries);
    // Opens the first folder left, to be read from its first entry. 0, or
    // an errno value; a folder that cannot be read is dropped.
    int openFirst();
    void closeFolder();
    // Closes the folder being read so that it is opened again later.
    void leaveFolder();
    void finishFolder();
    // 0, or the errno value of a share that went away (the folder is read
    // again from its start).
    int handleEntry(const dirent *entry);
    // How many folders the folder open on fd holds, by its link count where
    // the file system is known to count them; -1 when not known.
    int expectedSubfolders(int fd, const struct stat &self);
    void endListing();
    // After a listing without types: whether an entry left may still be a
    // folder not found yet; lookForFolder() asks about the next one.
    bool needsFolderLook() const;
    int lookForFolder();
    void publish();

    mutable QMutex m_mutex;
    StrandedPartial m_progress; // under m_mutex

    // Only step() touches these (one at a time, m_busy).
    std::atomic<bool> m_busy{false};
    QString m_path;
    QString m_id;
    QString m_share;
    bool m_walkBelow = true;
    bool m_started = false;
    QStringList m_left;
    int m_removed = 0;
    DIR *m_dir = nullptr;
    QPair<quint64, quint64> m_dirKey;
    QStringList m_backups; // of the folder being read
    // The folder being read: its listing ended, the entries of unknown type
    // that may be folders, the folders found and how many it holds (-1: not
    // known).
    bool m_listed = false;
    QList<QByteArray> m_maybeFolders;
    int m_foldersFound = 0;
    int m_expectedFolders = -1;
    // Worked out at the first entry of unknown type, from the folder's own
    // status as it was opened: a typed listing costs no call for it.
    bool m_expectedKnown = false;
    struct stat m_dirStat {};
    // File systems whose folders' link counts were seen to count folders,
    // and those whose folder above a search was asked.
    QSet<quint64> m_countingDevices;
    QSet<quint64> m_askedAbove;
    QSet<QPair<quint64, quint64>> m_visited;
    QString m_backupSuffix;
};
