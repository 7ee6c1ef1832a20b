#pragma once

#include <QtGlobal>

// Why a file of a planned transfer was not written. The numbers are shared
// with the per-file outcomes of a run and travel on the LAN wire by their ids.
enum class TransferSkipReason : qint32 {
    None = 0,
    SourceChanged = 1,
    SourceMissing = 2,
    DestinationExists = 3,
};
