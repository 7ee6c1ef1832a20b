#include "platform/NativeFileStatus.h"

#include "platform/NativePath.h"

#include <sys/stat.h>

namespace {
bool statPath(const QString &path, bool followLinks, struct stat *st)
{
    if (path.isEmpty())
        return false;
    const QByteArray encoded = NativePath::encode(path);
    return followLinks ? ::stat(encoded.constData(), st) == 0 : ::lstat(encoded.constData(), st) == 0;
}
} // namespace

bool NativeFileStatus::exists(const QString &path)
{
    struct stat st;
    return statPath(path, false, &st);
}

bool NativeFileStatus::isDirectory(const QString &path)
{
    struct stat st;
    return statPath(path, true, &st) && S_ISDIR(st.st_mode);
}

bool NativeFileStatus::isFile(const QString &path)
{
    struct stat st;
    return statPath(path, true, &st) && S_ISREG(st.st_mode);
}

bool NativeFileStatus::isLink(const QString &path)
{
    struct stat st;
    return statPath(path, false, &st) && S_ISLNK(st.st_mode);
}

qint64 NativeFileStatus::regularFileSize(const QString &path)
{
    struct stat st;
    if (!statPath(path, true, &st) || !S_ISREG(st.st_mode))
        return 0;
    return qint64(st.st_size);
}
