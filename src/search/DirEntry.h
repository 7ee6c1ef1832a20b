#pragma once

#include <QString>

// A folder still to be listed by a walk: a location has depth 0, its
// subfolders 1, and so on.
struct DirEntry
{
    QString path;
    int depth = 0;
};
