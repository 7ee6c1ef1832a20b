#pragma once

#include <QHash>
#include <QString>

// watchCanonicalPath for many paths in a row (loading the watch state,
// folding a run's results back): the canonical form of each folder is looked
// up once, and each file then costs one lstat instead of a full realpath.
// Gives exactly what watchCanonicalPath gives; a path whose text is not
// already clean and absolute, or whose last segment is a symbolic link, goes
// through watchCanonicalPath itself. Folders are remembered for the life of
// the object, so keep one only for one batch.
class WatchCanonicalPathCache
{
public:
    QString canonical(const QString &path);

private:
    struct Folder
    {
        bool isDirectory = false;
        QString canonical; // without trailing "/" except for the root
    };
    const Folder &folder(const QString &text);

    QHash<QString, Folder> m_folders;
};
