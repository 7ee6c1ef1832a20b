#pragma once

#include <QString>

// One member of an archive as 7-Zip lists it.
struct ArchiveEntry
{
    QString path;        // as stored, "/" or "\" separators
    bool isFolder = false;
    qint64 size = 0;
    QString linkTarget;  // symbolic link members
    QString hardLinkTarget;
};
