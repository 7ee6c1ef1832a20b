#pragma once

#include <QString>

// A partial file that a failed copy could not remove because its folder
// stopped answering (a share whose link died): the exact path to remove once
// the folder answers again, the destination it was written for and the run
// whose name it carries. Nothing else is ever removed for it.
//
// Or, with searchFolder, a destination folder on a share that a run killed
// while it wrote there may have left partial files in: once the share
// answers, the files below it that carry that run's own suffix are removed
// (OwnedPartialWalk), and nothing else.
struct StrandedPartial
{
    QString path;        // the partial file itself (the folder to search), absolute
    QString destination; // the file it would have become
    QString executionId; // the run whose suffix its name carries; empty for a run without one
    qint64 recordedAtMs = 0;
    QString reason; // why the first removal failed
    bool searchFolder = false;

    // The same record: the same path, kind and (for a search) run.
    bool sameRecord(const StrandedPartial &other) const
    {
        return path == other.path && searchFolder == other.searchFolder
               && (!searchFolder || executionId == other.executionId);
    }
};
