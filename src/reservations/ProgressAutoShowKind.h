#pragma once

// Which auto-show setting decides whether the progress window pops up by
// itself when a run starts. Mixed has no setting: the window always shows.
enum class ProgressAutoShowKind : int {
    Lan = 0,
    Sort = 1,
    SameVolumeMove = 2,
    SameVolumeCopy = 3,
    CrossVolume = 4,
    Mixed = 5,
};
