#pragma once

#include "reservations/TransferTask.h"
#include "transfer/engine/TransferOperation.h"

#include <QCoreApplication>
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
// is gone. A path that cannot be read for another reason than being absent
// (a share whose daemon died answers ENOTCONN) fails the check with a
// message that says so, and no task comes out.
class DirectTransferCheck
{
    Q_DECLARE_TR_FUNCTIONS(DirectTransferCheck)

public:
    struct Facts
    {
        bool targetIsFolder = false;
        // A folder would be copied or moved into itself: the refusal.
        QString insideMessage;
        // A target or source that could not be read (not merely absent):
        // the refusal, with the path and the reason.
        QString failure;
        // Only when asked for: paths at the target that the transfer would meet.
        QStringList conflicts;
        QList<TransferTask> tasks;
    };
    using Done = std::function<void(const Facts &facts)>;

    // Asks the file system now, on this thread.
    static Facts gather(const QStringList &sources, const QString &target, TransferOperation operation,
                        bool withConflicts);
    // The refusal for a path that could not be read with errno `error`.
    static QString failureText(const QString &path, int error);
    // Asks on a thread of its own; `done` runs on receiver's thread unless
    // receiver is gone by then.
    static void gatherElsewhere(const QStringList &sources, const QString &target, TransferOperation operation,
                                bool withConflicts, QObject *receiver, Done done);
};
