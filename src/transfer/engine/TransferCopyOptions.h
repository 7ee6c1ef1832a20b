#pragma once

// Conflict options of one copy or move item. autoRename wins over overwrite;
// with neither set an existing destination file is skipped.
struct TransferCopyOptions
{
    bool overwrite = false;
    bool autoRename = false;
    bool skipExisting = false;
};
