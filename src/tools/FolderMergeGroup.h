#pragma once

#include <QString>
#include <QStringList>

// Folders below the searched roots whose names count as the same (equal
// name keys); a returned group always holds at least two members.
struct FolderMergeGroup
{
    QString parentPath;     // the folder being listed when the first member was found
    QString normalizedName; // the group key
    QString displayName;    // the first member's name as it is on disk
    QStringList folderPaths; // absolute member paths, in the order found
};
