#include "update/UpdateApply.h"

#include "platform/DirectorySync.h"
#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "update/UpdateConfig.h"
#include "update/UpdateLog.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePackagePreparation.h"
#include "update/UpdateSafePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QVersionNumber>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QMutex &updateApplyHookMutex()
{
    static QMutex mutex;
    return mutex;
}

UpdateApply::StepHook &updateApplyHook()
{
    static UpdateApply::StepHook hook;
    return hook;
}

void updateApplyStep(const char *step)
{
    UpdateApply::StepHook hook;
    {
        QMutexLocker lock(&updateApplyHookMutex());
        hook = updateApplyHook();
    }
    if (hook)
        hook(step);
}

void updateApplySetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

struct UpdateApplyStat
{
    bool exists = false;
    bool regular = false;
    bool directory = false;
    bool link = false;
};

UpdateApplyStat updateApplyLstat(const QString &path)
{
    struct stat info;
    UpdateApplyStat result;
    if (::lstat(NativePath::encode(path).constData(), &info) != 0)
        return result;
    result.exists = true;
    result.regular = S_ISREG(info.st_mode);
    result.directory = S_ISDIR(info.st_mode);
    result.link = S_ISLNK(info.st_mode);
    return result;
}

bool updateApplySameVersion(const QString &a, const QString &b)
{
    const QVersionNumber x = QVersionNumber::fromString(a);
    const QVersionNumber y = QVersionNumber::fromString(b);
    return !x.isNull() && x.segmentCount() == y.segmentCount() && QVersionNumber::compare(x, y) == 0;
}

QString updateApplyClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The exclusive lock of one run: flock on a file beside the program folder.
// The lock goes with the descriptor, so a crashed updater never leaves it
// taken, and a PID written there decides nothing.
class UpdateApplyLock
{
public:
    ~UpdateApplyLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool acquire(const QString &path, QString *error)
    {
        m_fd = ::open(NativePath::encode(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            updateApplySetError(error, QStringLiteral("could not create update lock"));
            return false;
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            updateApplySetError(error, errno == EWOULDBLOCK ? QStringLiteral("update already running")
                                                            : QStringLiteral("could not create update lock"));
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
        if (::ftruncate(m_fd, 0) == 0)
            (void)!::pwrite(m_fd, pid.constData(), size_t(pid.size()), 0);
        return true;
    }

private:
    int m_fd = -1;
};

bool updateApplyCopyFile(int fromDir, const char *name, int toDir, QString *error, const QString &shown)
{
    const int in = ::openat(fromDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        updateApplySetError(error, QStringLiteral("could not read %1").arg(shown));
        return false;
    }
    struct stat info;
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        updateApplySetError(error, QStringLiteral("could not read %1").arg(shown));
        return false;
    }
    const int out = ::openat(toDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        updateApplySetError(error, QStringLiteral("could not copy %1").arg(shown));
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t written = ::write(out, buffer.data() + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            ok = written > 0;
            done += written > 0 ? written : 0;
        }
        if (!ok)
            break;
    }
    ok = ok && ::fchmod(out, info.st_mode & 0777) == 0 && ::fsync(out) == 0;
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ::unlinkat(toDir, name, 0);
        updateApplySetError(error, QStringLiteral("could not copy %1").arg(shown));
    }
    return ok;
}

// Copies into the new folder every file of the running folder that the
// installed manifest does not list (user data), never over anything the
// package brought and never through a link.
bool updateApplyCarryOver(int fromDir, int toDir, const QString &relative, const QSet<QString> &packaged,
                          QString *error)
{
    const int listFd = ::fcntl(fromDir, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        updateApplySetError(error, QStringLiteral("could not read %1").arg(relative.isEmpty() ? QStringLiteral(".") : relative));
        return false;
    }
    std::vector<QByteArray> names;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    bool ok = true;
    for (const QByteArray &name : names) {
        if (!ok)
            break;
        const QString path = relative.isEmpty() ? NativePath::decode(name)
                                                : relative + QLatin1Char('/') + NativePath::decode(name);
        struct stat info;
        if (::fstatat(fromDir, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        struct stat there;
        const bool inNew = ::fstatat(toDir, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISDIR(info.st_mode)) {
            if (inNew && !S_ISDIR(there.st_mode))
                continue; // the package put something else there
            if (!inNew && ::mkdirat(toDir, name.constData(), info.st_mode & 0777) != 0) {
                updateApplySetError(error, QStringLiteral("could not copy %1").arg(path));
                return false;
            }
            const int childFrom = ::openat(fromDir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int childTo = ::openat(toDir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = childFrom >= 0 && childTo >= 0 && updateApplyCarryOver(childFrom, childTo, path, packaged, error);
            if (childFrom < 0 || childTo < 0)
                updateApplySetError(error, QStringLiteral("could not copy %1").arg(path));
            if (childFrom >= 0)
                ::close(childFrom);
            if (childTo >= 0)
                ::close(childTo);
            continue;
        }
        if (!S_ISREG(info.st_mode) || inNew || packaged.contains(path))
            continue; // links and special files stay behind; packaged files are the package's
        ok = updateApplyCopyFile(fromDir, name.constData(), toDir, error, path);
    }
    return ok;
}

bool updateApplyExchange(const QString &a, const QString &b, QString *error)
{
    if (::renameat2(AT_FDCWD, NativePath::encode(a).constData(), AT_FDCWD, NativePath::encode(b).constData(),
                    RENAME_EXCHANGE) != 0) {
        updateApplySetError(error, QStringLiteral("folder switch failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    DirectorySync::sync(QFileInfo(a).path());
    return true;
}

bool updateApplyVerify(const QString &target, const QString &version)
{
    if (!updateApplyLstat(target + QLatin1Char('/') + UpdateConfig::programFileName()).regular)
        return false;
    PackageManifest manifest;
    return UpdateManifest::loadFromFile(target + QStringLiteral("/package_manifest.json"), &manifest)
        && updateApplySameVersion(manifest.version, version);
}

// Marks the previous version's folder as the engine's backup and moves it to
// "<backup root>/<label>" (an earlier marked backup of that label goes, an
// unmarked folder of that name is kept and the label numbered). Returns the
// backup folder, or the old folder itself when the move failed.
QString updateApplyMoveToBackups(const QString &oldFolder, const QString &backupRoot, const QString &label)
{
    {
        const QByteArray marker = NativePath::encode(oldFolder + QLatin1Char('/') + UpdateApply::backupMarkerName());
        const int fd = ::open(marker.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const QByteArray text = label.toUtf8() + '\n';
            (void)!::write(fd, text.constData(), size_t(text.size()));
            ::fsync(fd);
            ::close(fd);
        }
    }
    QDir().mkpath(backupRoot);
    QString backupFolder = backupRoot + QLatin1Char('/') + label;
    const UpdateApplyStat existing = updateApplyLstat(backupFolder);
    if (existing.exists) {
        if (existing.directory && updateApplyLstat(backupFolder + QLatin1Char('/') + UpdateApply::backupMarkerName()).regular) {
            PortableZip::removeTree(NativePath::encode(backupFolder).toStdString());
        } else {
            for (int n = 1; updateApplyLstat(backupFolder).exists; ++n)
                backupFolder = backupRoot + QLatin1Char('/') + label + QStringLiteral("-%1").arg(n);
        }
    }
    if (::rename(NativePath::encode(oldFolder).constData(), NativePath::encode(backupFolder).constData()) != 0) {
        UpdateLog::write(QStringLiteral("backup failed"));
        return oldFolder; // the previous version stays where it is
    }
    DirectorySync::sync(QFileInfo(oldFolder).path());
    DirectorySync::sync(backupRoot);
    return backupFolder;
}

// Older backups of the engine go; unmarked folders stay.
void updateApplyRemoveOlderBackups(const QString &backupRoot, const QString &kept)
{
    const QStringList folders = QDir(backupRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : folders) {
        const QString path = backupRoot + QLatin1Char('/') + name;
        if (path == kept || !updateApplyLstat(path).directory
            || !updateApplyLstat(path + QLatin1Char('/') + UpdateApply::backupMarkerName()).regular)
            continue;
        PortableZip::removeTree(NativePath::encode(path).toStdString());
    }
}

const QRegularExpression &updateApplyLabelPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._-]*$"));
    return pattern;
}

} // namespace

void UpdateApply::setStepHookForTesting(StepHook hook)
{
    QMutexLocker lock(&updateApplyHookMutex());
    updateApplyHook() = std::move(hook);
}

QString UpdateApply::backupMarkerName()
{
    return QStringLiteral(".pelmora-backup");
}

QString UpdateApply::lockFilePath(const QString &target)
{
    const QString clean = updateApplyClean(target);
    const QFileInfo info(clean);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".pelmora-update.lock");
}

bool UpdateApply::validateTarget(const QString &target, QString *error)
{
    if (UpdateSafePath::isDangerousInstallTarget(target, error))
        return false;
    const QString program = updateApplyClean(target) + QLatin1Char('/') + UpdateConfig::programFileName();
    const UpdateApplyStat stat = updateApplyLstat(program);
    if (!stat.regular || updateApplyLstat(updateApplyClean(target)).link) {
        updateApplySetError(error, QStringLiteral("target %1 is missing").arg(UpdateConfig::programFileName()));
        return false;
    }
    return true;
}

int UpdateApply::finishInterruptedSwitch(const QString &target, const QString &backupRoot)
{
    if (!validateTarget(target) || backupRoot.trimmed().isEmpty())
        return 0;
    const QString folder = updateApplyClean(target);
    const QString parent = QFileInfo(folder).path();
    const QString root = updateApplyClean(backupRoot);
    if (QFileInfo(root).path() != parent || root == folder)
        return 0;
    const QByteArray prefix = NativePath::encode(UpdatePackagePreparation::unpackedPrefix(folder));
    struct stat programInfo;
    if (prefix.isEmpty() || ::stat(NativePath::encode(folder).constData(), &programInfo) != 0)
        return 0;
    // The previous version, not a package still waiting: the switch to the
    // version the name carries happened, and what lies there was a program
    // folder. Returns the backup label, or empty when the folder is not one.
    const auto previousVersionLabel = [&](const QByteArray &name) {
        const QString version = NativePath::decode(name.mid(prefix.size()));
        const QString leftover = parent + QLatin1Char('/') + NativePath::decode(name);
        struct stat info;
        if (::lstat(NativePath::encode(leftover).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || (info.st_dev == programInfo.st_dev && info.st_ino == programInfo.st_ino))
            return QString();
        if (!updateApplyVerify(folder, version)
            || !updateApplyLstat(leftover + QLatin1Char('/') + UpdateConfig::programFileName()).regular)
            return QString();
        PackageManifest previous;
        if (!UpdateManifest::loadFromFile(leftover + QStringLiteral("/package_manifest.json"), &previous))
            return QStringLiteral("previous");
        if (updateApplySameVersion(previous.version, version))
            return QString(); // the package of the installed version itself
        return updateApplyLabelPattern().match(previous.version).hasMatch() ? previous.version
                                                                            : QStringLiteral("previous");
    };
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(NativePath::encode(parent).constData())) {
        while (dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith(prefix) && name.size() > prefix.size() && !previousVersionLabel(name).isEmpty())
                names << name;
        }
        ::closedir(dir);
    }
    if (names.isEmpty())
        return 0; // the usual start: nothing to finish, no lock file made
    UpdateApplyLock lock;
    if (!lock.acquire(lockFilePath(folder), nullptr))
        return 0; // an updater works on the folder: it finishes itself
    int moved = 0;
    for (const QByteArray &name : std::as_const(names)) {
        // Asked again under the lock: an updater may have finished meanwhile.
        const QString label = previousVersionLabel(name);
        if (label.isEmpty())
            continue;
        const QString leftover = parent + QLatin1Char('/') + NativePath::decode(name);
        const QString backupFolder = updateApplyMoveToBackups(leftover, root, label);
        if (backupFolder == leftover)
            continue;
        updateApplyRemoveOlderBackups(root, backupFolder);
        UpdateLog::write(QStringLiteral("interrupted update finished: backup %1").arg(backupFolder));
        ++moved;
    }
    return moved;
}

UpdateApplyResult UpdateApply::apply(const UpdateApplyRequest &request)
{
    UpdateApplyResult result;
    QString error;
    // 1. The target and the folders the request names beside it.
    auto reject = [&](const QString &reason) {
        UpdateLog::write(QStringLiteral("target rejected"));
        result.code = TargetRejected;
        result.message = reason;
        return result;
    };
    if (!validateTarget(request.target, &error))
        return reject(error);
    const QString target = updateApplyClean(request.target);
    const QString parent = QFileInfo(target).path();
    if (!request.oldVersion.isEmpty() && !updateApplyLabelPattern().match(request.oldVersion).hasMatch())
        return reject(QStringLiteral("invalid old version"));
    const QString source = request.source.trimmed().isEmpty() ? QString() : updateApplyClean(request.source);
    const QString backupRoot = request.backup.trimmed().isEmpty() ? QString() : updateApplyClean(request.backup);
    if (source.isEmpty() || QFileInfo(source).path() != parent || source == target)
        return reject(QStringLiteral("source must lie beside target"));
    if (backupRoot.isEmpty() || QFileInfo(backupRoot).path() != parent || backupRoot == target || backupRoot == source)
        return reject(QStringLiteral("backup must lie beside target"));
    const UpdateApplyStat sourceStat = updateApplyLstat(source);
    if (!sourceStat.directory)
        return reject(QStringLiteral("source is not a folder"));

    // 2. One updater per program folder.
    UpdateApplyLock lock;
    if (!lock.acquire(lockFilePath(target), &error)) {
        UpdateLog::write(QStringLiteral("update lock busy"));
        result.code = LockBusy;
        result.message = error;
        return result;
    }
    updateApplyStep("locked");

    // 3-4. The package's manifest and version.
    PackageManifest manifest;
    if (!UpdateManifest::loadFromFile(source + QStringLiteral("/package_manifest.json"), &manifest, &error)) {
        UpdateLog::write(QStringLiteral("manifest rejected"));
        result.code = ManifestRejected;
        result.message = error;
        return result;
    }
    if (!updateApplySameVersion(request.version, manifest.version)) {
        result.code = ManifestRejected;
        result.message = QStringLiteral("manifest version mismatch");
        return result;
    }
    // 5. Pre-flight on the new folder: every packaged file present, plain.
    QStringList files = manifest.files;
    std::sort(files.begin(), files.end());
    for (const QString &entry : std::as_const(files)) {
        QString resolved;
        if (!UpdateSafePath::resolvedPathIsInside(source, entry, &resolved, &error)) {
            result.message = error;
            return result;
        }
        if (!updateApplyLstat(resolved).regular) {
            result.message = QStringLiteral("package file missing");
            return result;
        }
    }

    // 6. What the running version's manifest lists belongs to it; all else
    // is the user's and goes along.
    const QString label = request.oldVersion.isEmpty() ? QStringLiteral("previous") : request.oldVersion;
    QSet<QString> packaged;
    PackageManifest installed;
    if (UpdateManifest::loadFromFile(target + QStringLiteral("/package_manifest.json"), &installed)) {
        for (QString entry : std::as_const(installed.files))
            packaged.insert(entry.replace(QLatin1Char('\\'), QLatin1Char('/')));
    }
    packaged.insert(QStringLiteral("package_manifest.json"));
    UpdateLog::write(QStringLiteral("backup start old=%1 new=%2").arg(label, request.version));
    {
        const int fromFd = ::open(NativePath::encode(target).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int toFd = ::open(NativePath::encode(source).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool carried = fromFd >= 0 && toFd >= 0 && updateApplyCarryOver(fromFd, toFd, QString(), packaged, &error);
        if (fromFd < 0 || toFd < 0)
            error = QStringLiteral("could not read %1").arg(fromFd < 0 ? target : source);
        // Everything of the new folder reaches the disk before it becomes
        // the program folder.
        const bool synced = carried && toFd >= 0 && ::syncfs(toFd) == 0;
        if (fromFd >= 0)
            ::close(fromFd);
        if (toFd >= 0)
            ::close(toFd);
        if (!carried || !synced) {
            UpdateLog::write(QStringLiteral("backup failed"));
            result.message = carried ? QStringLiteral("could not sync the new folder") : error;
            return result;
        }
    }
    UpdateLog::write(QStringLiteral("backup end"));
    updateApplyStep("carried");

    // The switch: one atomic exchange of the two folders.
    UpdateLog::write(QStringLiteral("copy start"));
    if (!updateApplyExchange(source, target, &error)) {
        UpdateLog::write(QStringLiteral("copy failed"));
        result.message = error;
        return result;
    }
    result.targetChanged = true;
    updateApplyStep("switched");
    UpdateLog::write(QStringLiteral("copy end"));

    if (!updateApplyVerify(target, request.version)) {
        UpdateLog::write(QStringLiteral("rollback start"));
        result.rolledBack = updateApplyExchange(source, target, &error);
        UpdateLog::write(result.rolledBack ? QStringLiteral("rollback end") : QStringLiteral("rollback failed"));
        UpdateLog::write(QStringLiteral("verify failed"));
        result.code = result.rolledBack ? VerificationRolledBack : RollbackFailed;
        result.message = QStringLiteral("post-update verification failed");
        return result;
    }
    updateApplyStep("verified");

    // The previous version, now at the source path, becomes the backup. Only
    // now, with the new version in place, may an earlier backup of the same
    // label go; folders without the marker are nobody's to remove.
    const QString backupFolder = updateApplyMoveToBackups(source, backupRoot, label);
    updateApplyStep("backed-up");
    updateApplyRemoveOlderBackups(backupRoot, backupFolder);
    updateApplyStep("cleaned");

    result.applied = true;
    result.code = Applied;
    result.message = backupFolder;
    UpdateLog::write(QStringLiteral("result ok version=%1").arg(request.version));
    return result;
}
