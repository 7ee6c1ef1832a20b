#pragma once

#include "collection/CollectionLocalFile.h"

#include <QList>
#include <QString>

#include <atomic>

// Lists every readable regular file below a collection profile's local
// destination root, for the planner. Names are read as bytes (names that are
// not UTF-8 included), one statx per file gives size and time, and no link
// is followed below the root (a root that is itself a link is entered).
// Runs on the global thread pool; the cancel flag is checked as it goes.
class CollectionLocalWalker
{
public:
    struct Result
    {
        QList<CollectionLocalFile> files;
        bool rootExists = false;
        bool cancelled = false;
        int unreadableFolders = 0; // folders below the root that could not be listed
        QString firstUnreadableFolder;
    };

    static Result walk(const QString &root, const std::atomic_bool *cancel = nullptr);
};
