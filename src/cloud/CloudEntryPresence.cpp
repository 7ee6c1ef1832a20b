// Presence of entries inside cloud roots. Cloud clients keep placeholders the
// Qt file layer may report as missing (a dangling link to an online-only file,
// for one); lstat still sees them, so inside a known cloud root they count.
#include "cloud/CloudStoragePaths.h"

#include "cloud/CloudStorageDetector.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace CloudStoragePaths {

bool cloudEntryAttributes(const QString &path, bool *isDirectory)
{
    if (isDirectory)
        *isDirectory = false;
    const QList<CloudStorageRoot> roots = CloudStorageDetector::instance()->rootsForPaths({path});
    if (cloudScopeId(path, roots).isEmpty())
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool entryVisible(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    return cloudEntryAttributes(path);
}

bool entryIsDirectory(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.isDir();
    bool directory = false;
    return cloudEntryAttributes(path, &directory) && directory;
}

} // namespace CloudStoragePaths
