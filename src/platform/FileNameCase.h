#pragma once

#include "platform/MountTable.h"

#include <QList>
#include <QString>

// Whether a folder's file system tells names apart by letter case. Linux file
// systems do; FAT, exFAT and SMB mounts compare names ignoring case, so
// "a.txt" and "A.TXT" there are one entry.
class FileNameCase
{
public:
    // The mount types that fold case.
    static bool foldsCase(const QString &fsType);
    // Looks up the mount holding the folder in the given table (the live
    // table when it is empty).
    static bool folderFoldsCase(const QString &folder, const QList<MountTable::Mount> &table = {});
    // The key by which two names of such a folder are compared.
    static QString key(const QString &name, bool foldsCase)
    {
        return foldsCase ? name.toCaseFolded() : name;
    }
};
