#pragma once

#include <QString>

// Which folders the duplicate-folder search compares.
enum FolderDuplicateTargetMode : int {
    DirectChildren = 0, // the direct subfolders of each search location
    ProgramFolders = 1, // programme-name folders below each location
    AllFolders = 2,     // every subfolder down to the depth limit
};

// The Japanese label of a mode, translated in the QObject context.
QString folderDuplicateTargetModeLabel(FolderDuplicateTargetMode mode);
