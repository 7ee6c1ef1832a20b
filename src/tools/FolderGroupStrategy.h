#pragma once

// How the group search forms groups.
enum class FolderGroupStrategy : int {
    PerParent = 0,  // only folders with the same parent
    AcrossTree = 1, // any folders of the walk
    Automatic = 2,  // AcrossTree with several roots or a depth limit other than 0
};
