#include "update/UpdatePaths.h"

#include "platform/NativePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void updatePathsSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

enum class UpdatePathsCheck { Missing, Safe, Unsafe };

// A private folder: a real directory of this user that nobody else may enter.
// A folder of ours with a looser mode is tightened; anything else is refused.
UpdatePathsCheck updatePathsCheckPrivate(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT ? UpdatePathsCheck::Missing : UpdatePathsCheck::Unsafe;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return UpdatePathsCheck::Unsafe;
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return UpdatePathsCheck::Unsafe;
    return UpdatePathsCheck::Safe;
}

bool updatePathsMakePrivate(const QString &path, QString *error)
{
    const QByteArray bytes = NativePath::encode(path);
    UpdatePathsCheck state = updatePathsCheckPrivate(bytes);
    if (state == UpdatePathsCheck::Missing) {
        if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST) {
            updatePathsSetError(error, QStringLiteral("could not create work directory"));
            return false;
        }
        state = updatePathsCheckPrivate(bytes);
    }
    if (state != UpdatePathsCheck::Safe) {
        updatePathsSetError(error, QStringLiteral("work directory is unsafe"));
        return false;
    }
    return true;
}
} // namespace

QString UpdatePaths::workRoot()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir(cache).filePath(QStringLiteral("Pelmora/update"));
}

QString UpdatePaths::downloadDirectory()
{
    return QDir(workRoot()).filePath(QStringLiteral("download"));
}

QString UpdatePaths::extractDirectory()
{
    return QDir(workRoot()).filePath(QStringLiteral("extract"));
}

QString UpdatePaths::updaterDirectory()
{
    return QDir(workRoot()).filePath(QStringLiteral("updater"));
}

QString UpdatePaths::outcomeFilePath()
{
    return QDir(workRoot()).filePath(QStringLiteral("outcome.json"));
}

QString UpdatePaths::backupDirectory(const QString &programFolder)
{
    QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    folder = QDir::cleanPath(folder);
    return folder + QStringLiteral("-backups");
}

QString UpdatePaths::downloadFilePath(const QString &fileName)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("update.zip") : fileName;
    // The name comes from the release; it must stay one name in the folder
    // and leave room for the download's temporary suffix.
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)) || name == QLatin1String(".")
        || name == QLatin1String("..") || NativePath::encodedLength(name) > 200)
        return QString();
    return QDir(downloadDirectory()).filePath(name);
}

bool UpdatePaths::prepareWorkDirectory(const QString &directory, QString *error)
{
    const QString root = QDir::cleanPath(workRoot());
    const QString target = QDir::cleanPath(directory);
    if (target != root && !target.startsWith(root + QLatin1Char('/'))) {
        updatePathsSetError(error, QStringLiteral("work directory is unsafe"));
        return false;
    }
    // The folders above the root belong to the user's home; made as usual.
    const QString above = QFileInfo(root).path();
    if (!QDir().mkpath(above)) {
        updatePathsSetError(error, QStringLiteral("could not create work directory"));
        return false;
    }
    if (!updatePathsMakePrivate(root, error))
        return false;
    QString current = root;
    const QStringList parts = target.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String(".")) {
            updatePathsSetError(error, QStringLiteral("work directory is unsafe"));
            return false;
        }
        current += QLatin1Char('/') + part;
        if (!updatePathsMakePrivate(current, error))
            return false;
    }
    return true;
}

bool UpdatePaths::hasFreeSpace(const QString &directory, qint64 requiredBytes)
{
    QDir().mkpath(directory);
    const QStorageInfo storage(directory);
    if (!storage.isValid() || storage.bytesAvailable() < 0)
        return false;
    return storage.bytesAvailable() >= requiredBytes;
}

bool UpdatePaths::installDirectoryIsWritable(const QString &directory, QString *error)
{
    if (directory.trimmed().isEmpty() || !QDir().mkpath(directory)) {
        updatePathsSetError(error, QStringLiteral("not writable"));
        return false;
    }
    const QString folder = QDir::cleanPath(QDir(directory).absolutePath());
    const QString parent = QFileInfo(folder).path();
    for (const QString &place : {folder, parent}) {
        QTemporaryFile probe(place + QStringLiteral("/.pelmora-update-write-test-XXXXXX"));
        if (!probe.open() || probe.write("ok", 2) != 2 || !probe.flush()) {
            updatePathsSetError(error, QStringLiteral("not writable"));
            return false;
        }
    }
    return true;
}
