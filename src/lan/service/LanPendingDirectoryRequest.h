#pragma once

#include <QString>

// A directory listing waiting for the device's browse session.
struct LanPendingDirectoryRequest
{
    QString requestId;
    QString shareId;
    QString relativePath; // share-relative, as the caller gave it
};
