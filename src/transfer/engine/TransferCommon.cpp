#include "transfer/engine/TransferCommon.h"

#include "platform/PathKey.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool lstatPath(const QString &path, struct stat *st)
{
    const QByteArray encoded = QFile::encodeName(path);
    return !encoded.isEmpty() && ::lstat(encoded.constData(), st) == 0;
}

} // namespace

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

qint64 TransferCommon::byteSizeForPath(const QString &path)
{
    const QFileInfo info(path);
    if (!entryExists(path))
        return 0;
    if (!isRealDirectory(path))
        return info.isSymLink() ? 0 : info.size();
    qint64 total = 0;
    // No FollowSymlinks: a folder link's contents are not ours to count.
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (!fi.isSymLink())
            total += fi.size();
    }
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
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty())
        return true;
    // Most entries removed here are files or links: try that first.
    if (::unlink(encoded.constData()) == 0 || errno == ENOENT)
        return true;
    if (!entryExists(path))
        return true;
    if (isRealDirectory(path))
        return QDir(QFileInfo(path).absoluteFilePath()).removeRecursively();
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

bool TransferCommon::removeExistingDestination(const QString &path, QString *error)
{
    if (removeEntry(path))
        return true;
    setError(error, tr("既存項目を削除できません: %1").arg(native(path)));
    return false;
}

int TransferCommon::renameNoReplace(const QString &source, const QString &destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
        return err;
    if (entryExists(destination))
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

bool TransferCommon::renamePath(const QString &source, const QString &destination, bool overwrite,
                                QString *error, bool *crossDevice)
{
    if (crossDevice)
        *crossDevice = false;
    const QString src = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    const QString dst = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    if (src == dst) {
        setError(error, tr("同一パスには移動できません: %1").arg(native(source)));
        return false;
    }
    const bool sourceIsDir = isRealDirectory(src);
    if (sourceIsDir && PathKey::isInside(dst, src)) {
        setError(error, tr("フォルダを自身の配下へ移動できません: %1").arg(native(source)));
        return false;
    }
    const QString parent = QFileInfo(dst).absolutePath();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent)) {
        setError(error, tr("移動先フォルダを作成できません: %1").arg(native(parent)));
        return false;
    }
    if (entryExists(dst)) {
        if (!overwrite) {
            setError(error, tr("既に存在するため移動できません: %1").arg(native(destination)));
            return false;
        }
        const bool destinationIsDir = isRealDirectory(dst);
        if (sourceIsDir && destinationIsDir) {
            // Replacing a folder by a folder would delete the user's existing
            // tree; moves merge folders entry by entry instead.
            setError(error, tr("既に存在するため移動できません: %1").arg(native(destination)));
            return false;
        }
        if (sourceIsDir || destinationIsDir) {
            if (!removeExistingDestination(dst, error))
                return false;
        }
        // File over file: rename(2) below replaces it atomically, so there is
        // no moment without a destination and no backup to lose.
    }
    const int renameErrno = overwrite ? (::rename(QFile::encodeName(src).constData(),
                                                  QFile::encodeName(dst).constData()) == 0 ? 0 : errno)
                                      : renameNoReplace(src, dst);
    if (renameErrno != 0) {
        if (renameErrno == EXDEV && crossDevice)
            *crossDevice = true;
        setError(error, tr("移動に失敗しました: %1").arg(native(source)));
        return false;
    }
    return true;
}

bool TransferCommon::deletePath(const QString &path, QString *error)
{
    if (removeEntry(path))
        return true;
    setError(error, tr("削除に失敗しました: %1").arg(native(path)));
    return false;
}
