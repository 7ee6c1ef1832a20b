#pragma once

#include "lan/protocol/TransferFileOutcome.h"
#include "lan/protocol/TransferItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// Removes the local sources of an upload move once the peer has them. Only
// what the transfer itself carried goes: a file is removed when its outcome
// says done, it still has the size and time it had when it was
// enumerated, and, right before its unlink, it is still the very file the
// sender read (device, inode, size, modification and change time as at its
// open; see SourceMetadataGuard::lookBeforeRemoval); links and special files are never enumerated, so they stay,
// and so does a file added to a folder after the enumeration. Folders go
// afterwards, deepest first, and only when they are empty. A link standing
// where a file or folder was is removed as nothing: the unlink and rmdir
// calls never follow it. Runs off the GUI thread (it may wait on a share)
// after the transfer ended.
class LanUploadMoveCleanup
{
public:
    struct Result
    {
        int removedFiles = 0;
        int removedFolders = 0;
        // Removals the system refused (not the files kept on purpose).
        int failed = 0;
        // Local paths kept with the reason, one line each, for the log.
        QStringList keptLines;
    };

    static Result removeTransferredSources(const QList<TransferItem> &items,
                                           const QList<TransferFileOutcome> &outcomes);
};
