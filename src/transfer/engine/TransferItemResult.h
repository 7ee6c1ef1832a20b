#pragma once

#include <QtGlobal>

// Outcome of one file of a run; 1 to 3 carry the numbers of TransferSkipReason.
enum class TransferItemResult : qint32 {
    Done = 0,
    SourceChanged = 1,
    SourceMissing = 2,
    DestinationExists = 3,
};
