#pragma once

#include <QString>
#include <QStringList>

// A partial file that a failed copy could not remove because its folder
// stopped answering (a share whose link died): the exact path to remove once
// the folder answers again, the destination it was written for and the run
// whose name it carries. Nothing else is ever removed for it.
//
// Or, with searchFolder, a destination folder on a share that a run killed
// while it wrote there may have left partial files in: once the share
// answers, the files below it that carry that run's own suffix are removed
// (OwnedPartialSearch), and nothing else. A search walks below its folder
// (walkBelow) or reads the folder alone (a folder the run wrote files into),
// and keeps its progress here, so that a search cut short by a kill or by a
// share that went away goes on where it was.
struct StrandedPartial
{
    QString path;        // the partial file itself (the folder to search), absolute
    QString destination; // the file it would have become
    QString executionId; // the run whose suffix its name carries; empty for a run without one
    qint64 recordedAtMs = 0;
    QString reason; // why the first removal failed
    bool searchFolder = false;
    // The mount point of the share that held path when it was recorded; a
    // record whose share is not mounted now waits for it (its files are
    // not gone, only out of sight). Empty: not known (an older record).
    QString share;
    // Which file system was mounted there (ShareCallGuard::fileSystemAt):
    // nothing is removed while another is mounted in its place. Empty: not
    // known (an older record).
    QString fileSystem;
    // A search's reach and progress. Older records walk below their folder.
    bool walkBelow = true;
    bool searchStarted = false;
    QStringList searchLeft; // folders still to read; the first is being read
    // Written as 0 and never used: an older build passed as many entries of
    // a new listing, which missed entries whenever some before them had gone.
    int searchPassed = 0;
    int searchRemoved = 0;  // files removed so far
    // The last look found the share gone (its daemon died, not mounted):
    // nothing waits for the search then, as nothing could be written there.
    bool shareGone = false;

    // The same record: the same path, kind and (for a search) run.
    bool sameRecord(const StrandedPartial &other) const
    {
        return path == other.path && searchFolder == other.searchFolder
               && (!searchFolder || executionId == other.executionId);
    }
};
