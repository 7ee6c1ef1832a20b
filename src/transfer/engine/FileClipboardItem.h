#pragma once

#include "transfer/TransferItemType.h"
#include "transfer/engine/FileEndpointId.h"

#include <QString>

// One copied or cut file or folder, wherever it lives.
struct FileClipboardItem
{
    FileEndpointId endpoint;
    QString displayName;
    TransferItemType type = TransferItemType::File;
    qint64 size = 0;
};
