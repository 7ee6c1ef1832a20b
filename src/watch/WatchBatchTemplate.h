#pragma once

// The recorder hook scripts the program can generate.
enum class WatchBatchTemplate : int {
    TvRockFinished = 0,
    TvRockStarted = 1,
    EdcbRecEnd = 2,
    MirvekPostRecEnd = 3,
    MirvekPostRecStart = 4,
    GenericFinished = 5,
    FolderWatchOnly = 6,
    TvRockTunerFinished = 7,
    MirvekPostRecEndPs1 = 8,
    MirvekPostRecStartPs1 = 9,
};
