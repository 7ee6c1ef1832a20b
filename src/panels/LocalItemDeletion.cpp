#include "panels/LocalItemDeletion.h"

#include "cloud/CloudStoragePaths.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"

#include <QByteArray>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Removes the entry `name` of the open folder parentFd, without following
// links: a folder is opened with O_NOFOLLOW, emptied through its own
// descriptor and then removed.
bool removeEntryAt(int parentFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name.constData(), 0) == 0;

    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<QByteArray> children;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        children.push_back(child);
    }
    bool ok = true;
    for (const QByteArray &child : children)
        ok = removeEntryAt(::dirfd(dir), child) && ok;
    ::closedir(dir);
    return ok && ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

bool LocalItemDeletion::touchesCloud(const QString &path, const QList<CloudStorageRoot> &roots)
{
    if (!CloudStoragePaths::cloudScopeId(path, roots).isEmpty())
        return true;
    for (const CloudStorageRoot &root : roots) {
        if (!root.rootPath.trimmed().isEmpty() && PathKey::isInside(root.rootPath, path))
            return true;
    }
    return false;
}

bool LocalItemDeletion::anyTouchesCloud(const QStringList &paths, const QList<CloudStorageRoot> &roots)
{
    for (const QString &path : paths) {
        if (touchesCloud(path, roots))
            return true;
    }
    return false;
}

LocalItemDeletion::Result LocalItemDeletion::deletePaths(const QStringList &paths,
                                                         const QList<CloudStorageRoot> &roots)
{
    Result result;
    for (const QString &path : paths) {
        if (touchesCloud(path, roots)) {
            if (!moveToTrash(path)) {
                result.failedPaths << path;
                result.cloudFailure = true;
            }
        } else if (!removePermanently(path)) {
            result.failedPaths << path;
        }
    }
    return result;
}

bool LocalItemDeletion::removePermanently(const QString &path)
{
    const QString cleaned = PathKey::normalized(path);
    if (!cleaned.startsWith(QLatin1Char('/')) || cleaned == QLatin1String("/"))
        return false;
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    const QByteArray parent = NativePath::encode(slash == 0 ? QStringLiteral("/") : cleaned.left(slash));
    const QByteArray name = NativePath::encode(cleaned.mid(slash + 1));
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    const bool ok = removeEntryAt(parentFd, name);
    ::close(parentFd);
    return ok;
}

bool LocalItemDeletion::moveToTrash(const QString &path)
{
    // The trash keeps the entry as it is; a link is moved as the link.
    return QFile::moveToTrash(path);
}
