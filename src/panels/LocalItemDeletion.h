#pragma once

#include "cloud/CloudStorageTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// Deletion of local panel items, without any widget. Outside cloud roots an
// item is removed permanently; an item inside a cloud root, or a folder that
// holds one, only goes to the trash (freedesktop trash on Linux), because a
// permanent deletion there would be synchronised to every other device. When
// the trash refuses such an item, nothing of it is deleted.
//
// A link is always removed as the link itself: neither a link nor anything
// inside a deleted folder is ever followed, so what a link points to is
// never touched. Names are handled as bytes (NativePath), so entries whose
// names are not UTF-8 are removed as well.
class LocalItemDeletion
{
public:
    struct Result
    {
        QStringList failedPaths; // in the order tried
        bool cloudFailure = false;
    };

    // True when the path lies in a cloud root, or is a folder that holds one.
    static bool touchesCloud(const QString &path, const QList<CloudStorageRoot> &roots);
    static bool anyTouchesCloud(const QStringList &paths, const QList<CloudStorageRoot> &roots);

    // Tries every path; a failure does not stop the others.
    static Result deletePaths(const QStringList &paths, const QList<CloudStorageRoot> &roots);
    // deletePaths on a thread of its own, which may wait for a share that
    // does not answer; `done` runs once on receiver's thread afterwards,
    // unless receiver is gone by then.
    static void deletePathsElsewhere(const QStringList &paths, const QList<CloudStorageRoot> &roots,
                                     QObject *receiver, std::function<void(const Result &)> done);

    // Removes the entry for good: a file or link by unlinking it, a folder
    // with everything inside it. False when anything is left.
    static bool removePermanently(const QString &path);
    // Moves the entry into the freedesktop trash; false (and the entry where
    // it was) when no trash takes it.
    static bool moveToTrash(const QString &path);
    // $XDG_DATA_HOME/Trash.
    static QString homeTrashFolder();

private:
    static bool isTrashFilesFolder(const QString &folder);
};
