#include "platform/FileNameCase.h"

bool FileNameCase::foldsCase(const QString &fsType)
{
    static const QStringList folding{QStringLiteral("vfat"), QStringLiteral("msdos"), QStringLiteral("exfat"),
                                     QStringLiteral("cifs"),  QStringLiteral("smb3"),  QStringLiteral("smbfs")};
    return folding.contains(fsType);
}

bool FileNameCase::folderFoldsCase(const QString &folder, const QList<MountTable::Mount> &table)
{
    MountTable::Mount mount;
    const bool found = table.isEmpty() ? MountTable::mountFor(folder, &mount)
                                       : MountTable::mountFor(table, folder, &mount);
    return found && foldsCase(mount.fsType);
}
