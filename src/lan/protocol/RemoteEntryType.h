#pragma once

// Kind of one row of a remote listing.
enum class RemoteEntryType : int {
    File = 0,
    Directory = 1,
    Share = 2,
};
