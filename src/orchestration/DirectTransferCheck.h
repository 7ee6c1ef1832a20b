#pragma once

#include "reservations/TransferTask.h"
#include "transfer/engine/TransferOperation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What starting a direct copy or move between panels must learn from the
// file system: whether the target is a folder, whether a folder would go
// into itself, what already exists at the target, and the plain tasks. For
// local paths it is asked at once on the caller's thread, as it always was;
// when a source or the target lies on a share (a network or FUSE file
// system), on a thread of its own that may wait for as long as the share
// does not answer, so the window never does. The answer then comes back on
// the thread of the object that asked, once, or not at all when that object
// is gone.
class DirectTransferCheck
{
public:
    struct Facts
    {
        bool targetIsFolder = false;
        // A folder would be copied or moved into itself: the refusal.
        QString insideMessage;
        // Only when asked for: paths at the target that the transfer would meet.
        QStringList conflicts;
        QList<TransferTask> tasks;
    };
    using Done = std::function<void(const Facts &facts)>;

    // Whether any path lies on a share, so the check may wait (mount table only).
    static bool mayWait(const QStringList &sources, const QString &target);
    // Asks the file system now, on this thread.
    static Facts gather(const QStringList &sources, const QString &target, TransferOperation operation,
                        bool withConflicts);
    // Asks on a thread of its own; `done` runs on receiver's thread unless
    // receiver is gone by then.
    static void gatherElsewhere(const QStringList &sources, const QString &target, TransferOperation operation,
                                bool withConflicts, QObject *receiver, Done done);
};
