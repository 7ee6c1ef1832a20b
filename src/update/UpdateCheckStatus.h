#pragma once

// The outcome of one release check.
enum class UpdateCheckStatus : int {
    UpdateAvailable = 0, // newer release with a package for this platform
    UpToDate = 1,
    WindowsAssetMissing = 2, // newer release without a package for this platform
    CheckFailed = 3,
    NotConfigured = 4,
};
