#include "update/UpdatePackagePreparation.h"

#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "update/UpdateApply.h"
#include "update/UpdateVerifier.h"
#include "update/UpdateZip.h"

#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int UpdatePreparationNameMax = 255;

QString updatePreparationClean(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

// The folder-name part of the pattern; a long program folder name is replaced
// by a stable 64-bit FNV-1a of its bytes so the whole name fits NAME_MAX.
QString updatePreparationPrefix(const QString &programFolder)
{
    const QString name = QFileInfo(updatePreparationClean(programFolder)).fileName();
    const QString prefix = QLatin1Char('.') + name + QStringLiteral(".pelmora-unpacked-");
    if (NativePath::encodedLength(prefix) + 64 <= UpdatePreparationNameMax)
        return prefix;
    quint64 hash = 1469598103934665603ULL;
    for (const char byte : NativePath::encode(name)) {
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ULL;
    }
    return QStringLiteral(".pelmora-unpacked-%1-").arg(hash, 16, 16, QLatin1Char('0'));
}

bool updatePreparationIsPlainDirectory(const QByteArray &path, struct stat *info)
{
    return ::lstat(path.constData(), info) == 0 && S_ISDIR(info->st_mode);
}

bool updatePreparationHasMarker(const QByteArray &folder)
{
    struct stat info;
    const QByteArray marker = folder + '/' + NativePath::encode(UpdatePackagePreparation::unpackedMarkerName());
    return ::lstat(marker.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// An updater works on the folder right now: its switch lock is held.
bool updatePreparationSwitchInProgress(const QString &programFolder)
{
    const QByteArray lockPath = NativePath::encode(UpdateApply::lockFilePath(programFolder));
    const int fd = ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool updatePreparationWriteMarker(const QString &folder)
{
    const QByteArray path = NativePath::encode(folder + QLatin1Char('/') + UpdatePackagePreparation::unpackedMarkerName());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static const char text[] = "pelmora update in preparation\n";
    const bool written = ::write(fd, text, sizeof(text) - 1) == ssize_t(sizeof(text) - 1);
    return ::close(fd) == 0 && written;
}
} // namespace

QString UpdatePackagePreparation::unpackedMarkerName()
{
    return QStringLiteral(".pelmora-unpacked");
}

QString UpdatePackagePreparation::unpackedFolder(const QString &programFolder, const QString &version)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._-]{0,40}$"));
    if (programFolder.trimmed().isEmpty() || !plain.match(version).hasMatch())
        return QString();
    const QString parent = QFileInfo(updatePreparationClean(programFolder)).path();
    return parent + QLatin1Char('/') + updatePreparationPrefix(programFolder) + version;
}

int UpdatePackagePreparation::removeEarlierUnpacked(const QString &programFolder)
{
    const QString clean = updatePreparationClean(programFolder);
    if (clean.isEmpty() || clean == QStringLiteral("/") || updatePreparationSwitchInProgress(clean))
        return 0;
    const QByteArray parent = NativePath::encode(QFileInfo(clean).path());
    const QByteArray prefix = NativePath::encode(updatePreparationPrefix(clean));
    struct stat programInfo;
    const bool programKnown = ::stat(NativePath::encode(clean).constData(), &programInfo) == 0;
    DIR *dir = ::opendir(parent.constData());
    if (!dir)
        return 0;
    QList<QByteArray> candidates;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(prefix) && name.size() > prefix.size())
            candidates << parent + '/' + name;
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray &path : std::as_const(candidates)) {
        struct stat info;
        if (!updatePreparationIsPlainDirectory(path, &info) || !updatePreparationHasMarker(path))
            continue;
        // Never the program folder, whatever its name.
        if (programKnown && info.st_dev == programInfo.st_dev && info.st_ino == programInfo.st_ino)
            continue;
        PortableZip::removeTree(path.toStdString());
        ++removed;
    }
    return removed;
}

PreparedPackage UpdatePackagePreparation::prepare(const QString &packageFile, const QString &folder,
                                                  const UpdateReleaseInfo &release)
{
    PreparedPackage result;
    result.sourceDirectory = folder;
    const int code = UpdateVerifier::verifyFile(packageFile, release.packageAsset.digest);
    if (code != 0) {
        result.digestMismatch = code == 1 || code == 2;
        return result;
    }
    if (folder.isEmpty())
        return result;
    // A new folder of our own, marked before anything goes into it.
    const QByteArray encoded = NativePath::encode(folder);
    if (::mkdir(encoded.constData(), 0755) != 0)
        return result;
    if (!updatePreparationWriteMarker(folder)) {
        PortableZip::removeTree(encoded.toStdString());
        return result;
    }
    if (!UpdateZip::extractUpdatePackage(packageFile, folder)) {
        // An archive that cannot even be read leaves our folder behind.
        PortableZip::removeTree(encoded.toStdString());
        return result;
    }
    const QString signature = folder + QStringLiteral("/Pelmora-update.sig");
    struct stat info;
    if (::lstat(NativePath::encode(signature).constData(), &info) != 0) {
        result.ok = true;
        return result;
    }
    if (UpdateVerifier::verifySignedManifest(folder + QStringLiteral("/Pelmora-update.json"), signature)) {
        result.ok = true;
        return result;
    }
    PortableZip::removeTree(encoded.toStdString());
    return result;
}
