#pragma once

// Shared by the sources of DuplicateFileScanner. Not for other modules.
// (DuplicateFileScanner.cpp walks and batches the scan,
// DuplicateFileScannerCompare.cpp reads and compares the files' bytes.)

#include "search/DuplicateFileScanner.h"

#include <QtGlobal>

#include <sys/stat.h>

#include <vector>

namespace DuplicateFileScannerInternal {

constexpr qint64 kChunkSize = 1024 * 1024;
// The first and the last block of every same-size file are compared first.
constexpr qint64 kPrefixSize = 4096;
// Candidates up to this size are read into memory, all files of a set at
// once when they fit in the budget together, and compared there.
constexpr qint64 kWholeReadMaxSize = 256 * 1024;
constexpr qint64 kWholeReadBudget = 16 * 1024 * 1024;
// Larger ones are compared block by block, this many open side by side at
// most, their blocks together within the budget; more are hashed one by one.
constexpr qsizetype kBlockwiseMaxFiles = 64;
constexpr qint64 kBlockwiseBudget = 16 * 1024 * 1024;
constexpr qint64 kBlockwiseMinBlock = 64 * 1024;
// Files of consecutive sizes read in one go before their results are taken,
// and the bytes of the small ones among them read whole at once (one open,
// one read: their first and last block are most of them anyway).
constexpr qsizetype kBatchFiles = 4096;
constexpr qint64 kBatchBytes = 32 * 1024 * 1024;
constexpr qint64 kBatchAllBytes = qint64(512) * 1024 * 1024;
constexpr qint64 kReadWholeMaxSize = 2 * kPrefixSize;

} // namespace DuplicateFileScannerInternal

struct DuplicateFileScanner::Probe
{
    enum class State : quint8 { Unread, LeftOut, Read };
    State state = State::Unread;
    quint64 key = 0;
    struct stat before = {};
    char *whole = nullptr; // where a small file is read whole, or null
};

struct DuplicateFileScanner::Candidates
{
    qsizetype bucket = 0; // index in the batch
    std::vector<qsizetype> members; // indices in the bucket, in its order
    const std::vector<Probe> *probes = nullptr; // of the bucket
};
