#include "panels/LocalItemDeletion.h"

#include "cloud/CloudStoragePaths.h"
#include "panels/FilePanelPathRules.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/OffThreadTask.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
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

void LocalItemDeletion::deletePathsElsewhere(const QStringList &paths, const QList<CloudStorageRoot> &roots,
                                             QObject *receiver, std::function<void(const Result &)> done)
{
    OffThreadTask::run<Result>(
        receiver, paths, [paths, roots] { return deletePaths(paths, roots); }, std::move(done));
}

bool LocalItemDeletion::removePermanently(const QString &path)
{
    const QString cleaned = PathKey::normalized(path);
    // Only a path that already names the entry exactly: "/a/b/.." would
    // otherwise clean to "/a" and remove the folder above.
    QString given = path;
    while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
        given.chop(1);
    if (cleaned != given || !cleaned.startsWith(QLatin1Char('/')) || cleaned == QLatin1String("/"))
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

QString LocalItemDeletion::homeTrashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

bool LocalItemDeletion::isTrashFilesFolder(const QString &folder)
{
    // $XDG_DATA_HOME/Trash/files, $topdir/.Trash/$uid/files or $topdir/.Trash-$uid/files.
    const QString cleaned = PathKey::normalized(folder);
    if (!cleaned.endsWith(QLatin1String("/files")))
        return false;
    const QString trash = cleaned.left(cleaned.size() - 6);
    if (PathKey::equal(trash, PathKey::normalized(homeTrashFolder())))
        return true;
    const QString uid = QString::number(::getuid());
    return trash.endsWith(QStringLiteral("/.Trash-") + uid) || trash.endsWith(QStringLiteral("/.Trash/") + uid);
}

bool LocalItemDeletion::moveToTrash(const QString &path)
{
    if (!NativeFileStatus::exists(path))
        return false;
    // Qt reports success even when it could not set up a trash folder: the
    // entry then lands in "files" below the working folder. The home trash
    // is therefore made ready first, and where the entry went is checked.
    const QString trash = homeTrashFolder();
    for (const QString &folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        if (NativeFileStatus::isLink(folder) || (NativeFileStatus::exists(folder) && !NativeFileStatus::isDirectory(folder)))
            return false;
        if (!NativeFileStatus::exists(folder) && !QDir().mkpath(folder))
            return false;
    }
    QFile::setPermissions(trash, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QString pathInTrash;
    // The trash keeps the entry as it is; a link is moved as the link.
    if (!QFile::moveToTrash(path, &pathInTrash))
        return false;
    if (isTrashFilesFolder(FilePanelPathRules::parentFolder(pathInTrash)))
        return true;
    // Somewhere that is no trash: put the entry back where it was.
    const QByteArray moved = NativePath::encode(pathInTrash);
    const QByteArray original = NativePath::encode(path);
    if (::renameat2(AT_FDCWD, moved.constData(), AT_FDCWD, original.constData(), RENAME_NOREPLACE) == 0) {
        const QString stray = FilePanelPathRules::parentFolder(FilePanelPathRules::parentFolder(pathInTrash))
                              + QStringLiteral("/info/") + pathInTrash.section(QLatin1Char('/'), -1)
                              + QStringLiteral(".trashinfo");
        QFile::remove(stray);
    }
    return false;
}
