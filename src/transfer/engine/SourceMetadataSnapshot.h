#pragma once

#include <QtGlobal>

// Size and modification time of a source, as planned or as read from disk.
struct SourceMetadataSnapshot
{
    bool exists = false;
    bool isFile = false;
    bool hasSize = false;
    bool hasMtime = false;
    qint64 size = 0;
    qint64 mtimeMsUtc = 0;
};
