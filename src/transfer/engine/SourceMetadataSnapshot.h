#pragma once

#include <QtGlobal>

// Size and modification time of a source, as planned or as read from disk
// (a look at the disk also brings the change time, which a writer cannot
// put back).
struct SourceMetadataSnapshot
{
    bool exists = false;
    bool isFile = false;
    bool hasSize = false;
    bool hasMtime = false;
    qint64 size = 0;
    qint64 mtimeMsUtc = 0;
    bool hasChangeTime = false;
    qint64 changeTimeNs = 0; // since the epoch
};
