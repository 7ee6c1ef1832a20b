#pragma once

// How often the start-up update check runs. Stored as "always", "daily",
// "weekly".
enum class UpdateCheckInterval : int {
    Always = 0,
    Daily = 1,
    Weekly = 2,
};
