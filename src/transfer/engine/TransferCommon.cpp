#include "transfer/engine/TransferCommon.h"

#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool lstatPath(const QString &path, struct stat *st)
{
    const QByteArray encoded = NativePath::encode(path);
    return !encoded.isEmpty() && ::lstat(encoded.constData(), st) == 0;
}

TransferCommon::EntryKind entryKindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return TransferCommon::EntryKind::File;
    if (S_ISDIR(mode))
        return TransferCommon::EntryKind::Directory;
    if (S_ISLNK(mode))
        return TransferCommon::EntryKind::Link;
    return TransferCommon::EntryKind::Special;
}

// Removes a folder's contents and the folder, hidden entries included;
// links inside are removed as links. True when the folder is gone.
bool removeTree(const QString &path)
{
    QList<TransferCommon::ListedEntry> entries;
    if (TransferCommon::listFolder(path, true, &entries)) {
        for (const TransferCommon::ListedEntry &e : std::as_const(entries)) {
            const QString child = PathText::childPath(path, e.name);
            if (e.kind == TransferCommon::EntryKind::Directory)
                removeTree(child);
            else
                ::unlink(NativePath::encode(child).constData());
        }
    }
    return ::rmdir(NativePath::encode(path).constData()) == 0 || errno == ENOENT;
}

} // namespace

TransferCommon::EntryKind TransferCommon::entryKind(const QString &path)
{
    struct stat st;
    return lstatPath(path, &st) ? entryKindOfMode(st.st_mode) : EntryKind::None;
}

bool TransferCommon::listFolder(const QString &path, bool includeHidden, QList<ListedEntry> *out, int *errorNumber)
{
    out->clear();
    const QByteArray encoded = NativePath::encode(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errorNumber)
            *errorNumber = errno;
        return false;
    }
    const bool ok = listFolder(fd, includeHidden, out, errorNumber);
    ::close(fd);
    return ok;
}

bool TransferCommon::listFolder(int folderFd, bool includeHidden, QList<ListedEntry> *out, int *errorNumber)
{
    out->clear();
    const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (errorNumber)
            *errorNumber = errno;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (const dirent *d = ::readdir(dir)) {
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (n[0] == '.' && !includeHidden)
            continue;
        ListedEntry e;
        e.name = NativePath::decode(n, qsizetype(std::strlen(n)));
        switch (d->d_type) {
        case DT_REG:
            e.kind = EntryKind::File;
            break;
        case DT_DIR:
            e.kind = EntryKind::Directory;
            break;
        case DT_LNK:
            e.kind = EntryKind::Link;
            break;
        case DT_UNKNOWN: {
            struct stat st;
            e.kind = ::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0 ? entryKindOfMode(st.st_mode)
                                                                              : EntryKind::None;
            break;
        }
        default:
            e.kind = EntryKind::Special;
            break;
        }
        if (e.kind != EntryKind::None)
            out->append(e);
        errno = 0;
    }
    // readdir ends with NULL both at the end and on an error; only errno tells.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        if (errorNumber)
            *errorNumber = readError;
        return false;
    }
    return true;
}

bool TransferCommon::makePath(const QString &path, bool *created)
{
    if (created)
        *created = false;
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty())
        return false;
    const QByteArray encoded = NativePath::encode(clean);
    if (::mkdir(encoded.constData(), 0777) == 0) {
        if (created)
            *created = true;
        return true;
    }
    if (errno == EEXIST) {
        struct stat st;
        // A link to a folder counts as the folder here, as mkdir -p sees it.
        return ::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (errno != ENOENT)
        return false;
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || !makePath(clean.left(slash)))
        return false;
    if (::mkdir(encoded.constData(), 0777) == 0) {
        if (created)
            *created = true;
        return true;
    }
    struct stat st;
    return errno == EEXIST && ::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// statx(2) read into a struct stat; flags carry the sync mode. False with
// errno set.
bool statxInto(int dirFd, const char *name, int flags, struct stat *st)
{
    struct statx stx;
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS, &stx) != 0)
        return false;
    *st = {};
    st->st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st->st_ino = stx.stx_ino;
    st->st_mode = stx.stx_mode;
    st->st_nlink = stx.stx_nlink;
    st->st_uid = stx.stx_uid;
    st->st_gid = stx.stx_gid;
    st->st_rdev = makedev(stx.stx_rdev_major, stx.stx_rdev_minor);
    st->st_size = off_t(stx.stx_size);
    st->st_blksize = blksize_t(stx.stx_blksize);
    st->st_blocks = blkcnt_t(stx.stx_blocks);
    st->st_atim = {time_t(stx.stx_atime.tv_sec), long(stx.stx_atime.tv_nsec)};
    st->st_mtim = {time_t(stx.stx_mtime.tv_sec), long(stx.stx_mtime.tv_nsec)};
    st->st_ctim = {time_t(stx.stx_ctime.tv_sec), long(stx.stx_ctime.tv_nsec)};
    return true;
}

// statx(2) with AT_STATX_DONT_SYNC: the attributes the kernel holds, as
// the lookup that found the entry brought them. False with errno set.
bool statxHeld(int dirFd, const char *name, int flags, struct stat *st)
{
    return statxInto(dirFd, name, flags | AT_STATX_DONT_SYNC, st);
}

} // namespace

bool TransferCommon::onFuseShare(const QString &path)
{
    return ShareCallGuard::isFuseShare(ShareCallGuard::shareOf(path));
}

bool TransferCommon::lstatOnce(const QString &path, struct stat *st)
{
    const QByteArray encoded = NativePath::encode(path);
    if (encoded.isEmpty())
        return false;
    if (onFuseShare(path)) {
        // The lookup that finds the entry brings its attributes.
        if (statxHeld(AT_FDCWD, encoded.constData(), AT_SYMLINK_NOFOLLOW, st))
            return true;
        if (errno != ENOSYS)
            return false;
    }
    return ::lstat(encoded.constData(), st) == 0;
}

bool TransferCommon::lstatAskingServer(const QString &path, struct stat *st)
{
    const QByteArray encoded = NativePath::encode(path);
    if (encoded.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    return lstatAskingServerAt(AT_FDCWD, encoded.constData(), st);
}

bool TransferCommon::lstatAskingServerAt(int dirFd, const char *name, struct stat *st)
{
    // AT_STATX_FORCE_SYNC: a network or FUSE file system asks its server,
    // whatever attributes it holds; a local one answers as lstat does.
    if (statxInto(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, st))
        return true;
    if (errno != ENOSYS && errno != EPERM)
        return false;
    return ::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TransferCommon::fstatAskingServer(int fd, struct stat *st)
{
    if (statxInto(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, st))
        return true;
    if (errno != ENOSYS && errno != EPERM)
        return false;
    return ::fstat(fd, st) == 0;
}

bool TransferCommon::fstatAtOpen(int fd, const QString &path, struct stat *st)
{
    if (onFuseShare(path)) {
        if (statxHeld(fd, "", AT_EMPTY_PATH, st))
            return true;
        if (errno != ENOSYS)
            return false;
    }
    return ::fstat(fd, st) == 0;
}

bool TransferCommon::entryExists(const QString &path)
{
    struct stat st;
    return lstatPath(path, &st);
}

bool TransferCommon::isLink(const QString &path)
{
    struct stat st;
    return lstatPath(path, &st) && S_ISLNK(st.st_mode);
}

bool TransferCommon::isRealDirectory(const QString &path)
{
    struct stat st;
    return lstatPath(path, &st) && S_ISDIR(st.st_mode);
}

bool TransferCommon::isRegularFileOrLink(const QString &path)
{
    struct stat st;
    return lstatPath(path, &st) && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

namespace {

// The bytes of the files below an open folder, each looked up by its name in
// its own folder (no path walk per file).
qint64 transferCommonFolderBytes(int folderFd)
{
    // The files a folder copy writes: not hidden, links not followed.
    QList<TransferCommon::ListedEntry> entries;
    if (!TransferCommon::listFolder(folderFd, false, &entries))
        return 0;
    qint64 total = 0;
    for (const TransferCommon::ListedEntry &e : std::as_const(entries)) {
        if (e.kind != TransferCommon::EntryKind::Directory && e.kind != TransferCommon::EntryKind::File)
            continue;
        const QByteArray name = NativePath::encode(e.name);
        if (e.kind == TransferCommon::EntryKind::Directory) {
            const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                total += transferCommonFolderBytes(fd);
                ::close(fd);
                continue;
            }
        }
        struct stat st;
        if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            total += qint64(st.st_size);
    }
    return total;
}

} // namespace

qint64 TransferCommon::byteSizeForPath(const QString &path)
{
    struct stat st;
    if (!lstatPath(path, &st))
        return 0;
    if (!S_ISDIR(st.st_mode))
        return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const qint64 total = transferCommonFolderBytes(fd);
    ::close(fd);
    return total;
}

QString TransferCommon::formatByteSize(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    if (bytes >= 1073741824)
        return QStringLiteral("%1 GB").arg(bytes >> 30);
    return QStringLiteral("%1 MB").arg(bytes >> 20);
}

bool TransferCommon::removeEntry(const QString &path)
{
    const QByteArray encoded = NativePath::encode(path);
    if (encoded.isEmpty())
        return true;
    // Most entries removed here are files or links: try that first.
    if (::unlink(encoded.constData()) == 0 || errno == ENOENT)
        return true;
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return removeTree(path);
    return ::unlink(encoded.constData()) == 0;
}

bool TransferCommon::removeExistingDestination(const QString &path, QString *error)
{
    if (removeEntry(path))
        return true;
    setError(error, tr("既存項目を削除できません: %1").arg(PathText::shown(path)));
    return false;
}

int TransferCommon::renameNoReplace(const QString &source, const QString &destination)
{
    return renameNoReplaceAt(AT_FDCWD, NativePath::encode(source), AT_FDCWD, NativePath::encode(destination));
}

int TransferCommon::renameNoReplaceAt(int fromDir, const QByteArray &from, int toDir, const QByteArray &to)
{
    if (::renameat2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    struct stat st;
    if (::fstatat(toDir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromDir, from.constData(), toDir, to.constData()) == 0 ? 0 : errno;
}

bool TransferCommon::renamePath(const QString &source, const QString &destination, bool overwrite,
                                QString *error, bool *crossDevice)
{
    if (crossDevice)
        *crossDevice = false;
    const QString src = absoluteClean(source);
    const QString dst = absoluteClean(destination);
    if (src == dst) {
        setError(error, tr("同一パスには移動できません: %1").arg(PathText::shown(source)));
        return false;
    }
    const bool sourceIsDir = isRealDirectory(src);
    if (sourceIsDir && PathKey::isInside(dst, src)) {
        setError(error, tr("フォルダを自身の配下へ移動できません: %1").arg(PathText::shown(source)));
        return false;
    }
    const QString parent = dst.left(std::max<qsizetype>(dst.lastIndexOf(QLatin1Char('/')), 1));
    if (!makePath(parent)) {
        setError(error, tr("移動先フォルダを作成できません: %1").arg(PathText::shown(parent)));
        return false;
    }
    if (entryExists(dst)) {
        if (!overwrite) {
            setError(error, tr("既に存在するため移動できません: %1").arg(PathText::shown(destination)));
            return false;
        }
        const bool destinationIsDir = isRealDirectory(dst);
        if (sourceIsDir && destinationIsDir) {
            // Replacing a folder by a folder would delete the user's existing
            // tree; moves merge folders entry by entry instead.
            setError(error, tr("既に存在するため移動できません: %1").arg(PathText::shown(destination)));
            return false;
        }
        if (sourceIsDir || destinationIsDir) {
            if (!removeExistingDestination(dst, error))
                return false;
        }
        // File over file: rename(2) below replaces it atomically, so there is
        // no moment without a destination and no backup to lose.
    }
    const int renameErrno = overwrite ? (::rename(NativePath::encode(src).constData(),
                                                  NativePath::encode(dst).constData()) == 0 ? 0 : errno)
                                      : renameNoReplace(src, dst);
    if (renameErrno != 0) {
        if (renameErrno == EXDEV && crossDevice)
            *crossDevice = true;
        setError(error, tr("移動に失敗しました: %1").arg(PathText::shown(source)));
        return false;
    }
    return true;
}

bool TransferCommon::keepTimes(int fd, const QByteArray &path, const struct stat &seen)
{
    const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
    if (fd >= 0)
        return ::futimens(fd, times) == 0;
    return !path.isEmpty() && ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

qint64 TransferCommon::copyContents(int in, int out, qint64 expectedSize, QString *reason)
{
    qint64 total = 0;
    bool kernel = expectedSize > 0;
    QByteArray buffer;
    for (;;) {
        ssize_t n;
        if (kernel) {
            do {
                n = ::copy_file_range(in, nullptr, out, nullptr, 4 * 1024 * 1024, 0);
            } while (n < 0 && errno == EINTR);
            if (n > 0) {
                total += n;
                continue;
            }
            if (n == 0 && total == expectedSize)
                return total;
            if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
                && errno != EBADF && errno != EPERM && errno != EAGAIN) {
                *reason = QString::fromLocal8Bit(std::strerror(errno));
                return -1;
            }
            kernel = false;
        }
        if (buffer.isEmpty())
            buffer.resize(1024 * 1024);
        do {
            n = ::read(in, buffer.data(), size_t(buffer.size()));
            if (n < 0 && errno == EAGAIN && (::fcntl(in, F_GETFL) & O_NONBLOCK)) {
                // Opened without blocking so that a pipe could not hold the
                // open; a regular file may wait for its data.
                ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
                errno = EINTR;
            }
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        if (n == 0)
            return total;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *reason = QString::fromLocal8Bit(std::strerror(w < 0 ? errno : ENOSPC));
                return -1;
            }
            done += w;
        }
        total += n;
    }
}

QString TransferCommon::absoluteClean(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
}

bool TransferCommon::deletePath(const QString &path, QString *error)
{
    if (removeEntry(path))
        return true;
    setError(error, tr("削除に失敗しました: %1").arg(PathText::shown(path)));
    return false;
}
