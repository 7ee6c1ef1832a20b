#pragma once

#include "transfer/engine/FileEndpointId.h"

#include <QString>

// One selected panel item: where it is, its shown name, whether it is a
// folder and its size in bytes (0 for a local folder).
struct FileItemRef
{
    FileEndpointId endpoint;
    QString displayName;
    bool isDirectory = false;
    qint64 size = 0;
};
