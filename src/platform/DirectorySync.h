#pragma once

#include <QString>

// Makes a folder's entries durable. A rename or an unlink is on disk only once
// the folder that holds the name is synced; without it a crash shortly after
// an atomic save can bring back the old file, or no file at all.
class DirectorySync
{
public:
    // fsync(2) of the folder. File systems that cannot sync a folder
    // (EINVAL, ENOTSUP, EROFS) count as done: nothing more can be asked of them.
    static bool sync(const QString &directory, QString *error = nullptr);
};
