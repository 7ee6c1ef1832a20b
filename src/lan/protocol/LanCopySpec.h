#pragma once

#include "transfer/engine/TransferConflictPolicy.h"

#include <QString>

// One item of a peer's copy or move request between this PC's shares.
struct LanCopySpec
{
    QString sourceShareId;
    QString sourceRelativePath;      // the item (a file or a folder)
    QString destinationShareId;      // may equal the source share
    QString destinationRelativePath; // the folder it lands in; empty: the share root
    TransferConflictPolicy conflictPolicy = TransferConflictPolicy::Skip;
};
