#pragma once

#include <QString>

// Kind of one row of a remote listing.
enum class RemoteEntryType : int {
    File = 0,
    Directory = 1,
    Share = 2,
};

// "file", "directory" or "share".
QString remoteEntryTypeId(RemoteEntryType type);
// Exact, case-sensitive: "directory", "dir", "folder" give Directory,
// "share" gives Share, every other text (the empty one included) File.
RemoteEntryType remoteEntryTypeFromId(const QString &id);
