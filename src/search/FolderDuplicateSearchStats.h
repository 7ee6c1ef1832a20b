#pragma once

#include <QMetaType>
#include <QString>

// Figures of one duplicate-folder search.
struct FolderDuplicateSearchStats
{
    QString targetModeLabel;
    int searchLocationCount = 0;
    int scannedFolderCount = 0;
    int candidateFolderCount = 0;
    int excludedFolderCount = 0;
    int exactGroupCount = 0;
    int fuzzyGroupCount = 0;
};

Q_DECLARE_METATYPE(FolderDuplicateSearchStats)
