#pragma once

// What a merge does with its target afterwards.
enum class FolderMergeLayoutMode : int {
    FlattenToTarget = 0,        // every file directly in the target
    DistributeToSubfolders = 1, // flatten, then back into the former sub-folders by name
    KeepStructure = 2,          // the merged structure stays
};
