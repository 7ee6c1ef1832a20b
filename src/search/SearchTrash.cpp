#include "search/SearchTrash.h"

#include "panels/LocalItemDeletion.h"
#include "platform/NativePath.h"

bool SearchTrash::moveToTrash(const QString &path)
{
    if (path.isEmpty() || NativePath::hasEscapedBytes(path))
        return false;
    return LocalItemDeletion::moveToTrash(path);
}
