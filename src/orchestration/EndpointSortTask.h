#pragma once

#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferOperation.h"

#include <QDateTime>
#include <QtGlobal>

// One planned file of a distribution job between endpoints: where it is taken
// from, where it goes, and the size and time it had when it was listed (the
// transfer refuses a source that no longer has them, and so does the removal
// after a move).
struct EndpointSortTask
{
    FileEndpointId source;
    FileEndpointId destination;
    TransferOperation operation = TransferOperation::Copy;
    qint64 size = 0;
    QDateTime modified;
};
