#pragma once

#include <QString>

// A partial file that a failed copy could not remove because its folder
// stopped answering (a share whose link died): the exact path to remove once
// the folder answers again, the destination it was written for and the run
// whose name it carries. Nothing else is ever removed for it.
struct StrandedPartial
{
    QString path;        // the partial file itself, absolute
    QString destination; // the file it would have become
    QString executionId; // the run whose suffix its name carries; empty for a run without one
    qint64 recordedAtMs = 0;
    QString reason; // why the first removal failed
};
