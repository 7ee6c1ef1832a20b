#include "cloud/LinuxCloudEvidenceSource.h"

#include "cloud/CloudStoragePaths.h"
#include "platform/ShareCallGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <optional>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Mounts are looked at to classify them, on the detection's thread: a share
// slower than this is taken as not accessible now instead of holding up the
// transfer that waits for the detection.
constexpr int kDetectionWaitMs = 2000;

// Folder names that desktop clients create directly in the home folder, with
// the client name that identifies the service.
struct ClientFolder
{
    const char *name;
    bool prefix; // name followed by " (" or " - " (team and business folders)
    const char *provider;
};

const ClientFolder kClientFolders[] = {
    {"Dropbox", true, "Dropbox"},
    {"OneDrive", true, "OneDrive"},
    {"Google Drive", false, "Google Drive"},
    {"GoogleDrive", false, "Google Drive"},
    {"google-drive", false, "Google Drive"},
    {"pCloudDrive", false, "pCloud"},
    {"pCloud Drive", false, "pCloud"},
    {"MEGA", false, "MEGAsync"},
    {"MEGAsync", false, "MEGAsync"},
    {"Box", false, "Box Drive"},
    {"iCloud Drive", false, "iCloud Drive"},
    {"iCloudDrive", false, "iCloud Drive"},
    {"Nextcloud", false, "Nextcloud"},
    {"ownCloud", false, "ownCloud"},
    {"Icedrive", false, "Icedrive"},
    {"Yandex.Disk", false, "Yandex.Disk"},
};

// FUSE file systems of known clients, by a word of their type or source, and
// the name the client gives its volume.
struct ClientFileSystem
{
    const char *word;
    const char *volumeName;
};

const ClientFileSystem kClientFileSystems[] = {
    {"google-drive", "Google Drive"}, {"gdfuse", "Google Drive"}, {"drivefs", "Google Drive"},
    {"onedrive", "OneDrive"},         {"dropbox", "Dropbox"},      {"pcloud", "pCloud Drive"},
    {"megafuse", "MEGA"},             {"megacmd", "MEGA"},         {"icloud", "iCloud Drive"},
};

const char *const kNetworkFileSystems[] = {
    "cifs", "smb3", "smbfs", "nfs", "nfs4", "davfs", "fuse.davfs2", "fuse.sshfs", "sshfs", "fuse.rclone",
    "9p", "afs", "ceph", "glusterfs", "fuse.glusterfs", "fuse.s3fs", "fuse.gcsfuse", "lustre",
};

const char *const kPseudoFileSystems[] = {
    "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "tmpfs", "mqueue", "securityfs", "debugfs",
    "tracefs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc", "nsfs",
    "rpc_pipefs", "efivarfs", "ramfs", "squashfs", "selinuxfs", "overlay", "nfsd",
};

template <size_t N>
bool listed(const char *const (&table)[N], const QString &value)
{
    for (const char *entry : table) {
        if (value == QLatin1String(entry))
            return true;
    }
    return false;
}

bool isNetworkFileSystem(const QString &type)
{
    return listed(kNetworkFileSystems, type);
}

bool isFuse(const QString &type)
{
    return type == QLatin1String("fuse") || type == QLatin1String("fuseblk") || type.startsWith(QLatin1String("fuse."));
}

// Stable 32-bit number of one mount, in place of a volume serial number.
quint32 mountSerial(const ShellDriveInfo &drive, const QString &source)
{
    const QByteArray bytes = (drive.fileSystem + QLatin1Char('|') + source + QLatin1Char('|') + drive.rootPath).toUtf8();
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

bool blockDeviceRemovable(const QString &source)
{
    const QString name = QFileInfo(source).fileName();
    if (name.isEmpty())
        return false;
    const QString sys = QStringLiteral("/sys/class/block/") + name;
    for (const QString &candidate : {sys + QStringLiteral("/removable"), sys + QStringLiteral("/../removable")}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly))
            return file.read(4).trimmed() == "1";
    }
    return false;
}

bool processListed(const QStringList &processNames, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        if (processNames.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

QList<MountTable::Mount> mountsOf(const QString &mountInfoPath)
{
    QFile file(mountInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return MountTable::parse(file.readAll());
}

// The folder just below `folder` that the key lies in (the key itself when
// it is that folder's child); empty when the key does not lie below it.
QString nameBelow(const QString &key, const QString &folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!key.startsWith(prefix) || key.size() == prefix.size())
        return QString();
    const qsizetype slash = key.indexOf(QLatin1Char('/'), prefix.size());
    return slash < 0 ? key : key.left(slash);
}

} // namespace

LinuxCloudEvidenceSource::LinuxCloudEvidenceSource(const QString &homePath, const QString &mountInfoPath,
                                                   const QString &procPath)
    : m_homePath(homePath.isEmpty() ? QDir::homePath() : homePath)
    , m_mountInfoPath(mountInfoPath.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : mountInfoPath)
    , m_procPath(procPath.isEmpty() ? QStringLiteral("/proc") : procPath)
{
}

QList<CloudSyncRootRecord> LinuxCloudEvidenceSource::readSyncRoots() const
{
    return readSyncRootsIn(CloudEvidenceScope());
}

QList<CloudSyncRootRecord> LinuxCloudEvidenceSource::readSyncRootsIn(const CloudEvidenceScope &scope) const
{
    QList<CloudSyncRootRecord> records;
    // The client folders lie directly in the home folder: no path below it,
    // no reason to read it.
    if (!scope.anyBelow(m_homePath))
        return records;
    const QDir home(m_homePath);
    const QFileInfoList entries =
        home.entryInfoList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (!entry.isDir() && !entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        if (!scope.reaches(entry.absoluteFilePath()))
            continue;
        for (const ClientFolder &folder : kClientFolders) {
            const QString base = QLatin1String(folder.name);
            const bool matches = name == base
                                 || (folder.prefix
                                     && (name.startsWith(base + QLatin1String(" (")) || name.startsWith(base + QLatin1String(" - "))));
            if (!matches)
                continue;
            CloudSyncRootRecord record;
            record.providerName = QLatin1String(folder.provider);
            record.displayName = name;
            record.rootPath = QDir::cleanPath(entry.absoluteFilePath());
            record.id = QStringLiteral("Home/%1|%2").arg(record.providerName,
                                                          CloudStoragePaths::storagePathKey(record.rootPath));
            records.append(record);
            break;
        }
    }
    return records;
}

QList<CloudSyncRootRecord> LinuxCloudEvidenceSource::readSyncEngineMountPoints() const
{
    return readSyncEngineMountPointsIn(CloudEvidenceScope());
}

QList<CloudSyncRootRecord> LinuxCloudEvidenceSource::readSyncEngineMountPointsIn(const CloudEvidenceScope &scope) const
{
    // The desktop's online accounts (GVFS) publish each cloud drive as one
    // folder below the GVFS FUSE mount, named after the backend and account.
    static const struct
    {
        const char *prefix;
        const char *provider;
    } backends[] = {{"google-drive:", "Google Drive"}, {"onedrive:", "OneDrive"}};
    QStringList gvfsMounts;
    for (const MountTable::Mount &entry : mountsOf(m_mountInfoPath)) {
        if (entry.fsType == QLatin1String("fuse.gvfsd-fuse") && scope.anyBelow(entry.mountPoint))
            gvfsMounts.append(entry.mountPoint);
    }
    // The GVFS mount is a FUSE file system: listed through the guard, so a
    // daemon that does not answer leaves its accounts out instead of
    // holding up the detection.
    const QList<std::optional<QStringList>> listings = ShareCallGuard::callEach<QStringList>(
        gvfsMounts,
        [](const QString &mountPoint) {
            return QDir(mountPoint).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        },
        kDetectionWaitMs);
    QList<CloudSyncRootRecord> records;
    for (qsizetype i = 0; i < gvfsMounts.size(); ++i) {
        const QString &mountPoint = gvfsMounts.at(i);
        for (const QString &name : listings.at(i).value_or(QStringList())) {
            for (const auto &backend : backends) {
                if (!name.startsWith(QLatin1String(backend.prefix)))
                    continue;
                CloudSyncRootRecord record;
                record.providerName = QLatin1String(backend.provider);
                record.displayName = record.providerName;
                record.rootPath = QDir::cleanPath(mountPoint + QLatin1Char('/') + name);
                if (!scope.reaches(record.rootPath))
                    continue;
                record.id = QStringLiteral("SyncEngines/%1|%2")
                                .arg(record.providerName, CloudStoragePaths::storagePathKey(record.rootPath));
                records.append(record);
            }
        }
    }
    return records;
}

QString LinuxCloudEvidenceSource::scopeKey(const QString &path) const
{
    const QString key = CloudStoragePaths::storagePathKey(path);
    // Another table than this process's (a test's) is not the one the
    // guard knows: every path is then its own scope.
    if (m_mountInfoPath != QLatin1String("/proc/self/mountinfo") || !key.startsWith(QLatin1Char('/')))
        return key;
    const QString inVolume = nameBelow(key, CloudStoragePaths::storagePathKey(ShareCallGuard::mountPointOf(key)));
    return (inVolume.isEmpty() ? key : inVolume) + QLatin1Char('\n')
           + nameBelow(key, CloudStoragePaths::storagePathKey(m_homePath));
}

void LinuxCloudEvidenceSource::probeSyncRoot(CloudSyncRootRecord &record) const
{
    probePath(record);
}

void LinuxCloudEvidenceSource::probeSyncRoots(QList<CloudSyncRootRecord> &records) const
{
    probePaths(records);
}

void LinuxCloudEvidenceSource::probePath(CloudSyncRootRecord &record)
{
    QList<CloudSyncRootRecord> one{record};
    probePaths(one);
    record = one.constFirst();
}

void LinuxCloudEvidenceSource::probePaths(QList<CloudSyncRootRecord> &records)
{
    QList<qsizetype> asked;
    QStringList paths;
    for (qsizetype i = 0; i < records.size(); ++i) {
        CloudSyncRootRecord &record = records[i];
        record.exists = false;
        record.isDirectory = false;
        record.probed = false;
        const QString path = record.rootPath.trimmed();
        if (path.isEmpty() || path.startsWith(QLatin1String("\\")))
            continue;
        record.probed = true;
        if (CloudStoragePaths::isDriveLetterRootKey(CloudStoragePaths::storagePathKey(path))) {
            // There are no drive letters here: such a root is never mounted.
            record.accessible = false;
            continue;
        }
        asked.append(i);
        paths.append(path);
    }
    // A client's root is often a FUSE mount: one that does not answer is
    // not accessible now, and holds nobody up.
    struct Probe
    {
        bool exists = false;
        bool isDirectory = false;
        bool readable = false;
    };
    const QList<std::optional<Probe>> probes = ShareCallGuard::callEach<Probe>(
        paths,
        [](const QString &path) {
            const QByteArray native = QFile::encodeName(path);
            Probe p;
            struct stat st {};
            if (::stat(native.constData(), &st) != 0)
                return p;
            p.exists = true;
            p.isDirectory = S_ISDIR(st.st_mode);
            if (p.isDirectory) {
                if (DIR *dir = ::opendir(native.constData())) {
                    ::closedir(dir);
                    p.readable = true;
                }
            }
            return p;
        },
        kDetectionWaitMs);
    for (qsizetype n = 0; n < asked.size(); ++n) {
        CloudSyncRootRecord &record = records[asked.at(n)];
        const std::optional<Probe> &probe = probes.at(n);
        if (!probe || !probe->exists) {
            record.accessible = false;
            continue;
        }
        record.exists = true;
        record.isDirectory = probe->isDirectory;
        record.accessible = probe->isDirectory && probe->readable
                            && !CloudStoragePaths::cloudRootBelongsToAnotherWindowsUser(record.rootPath.trimmed());
    }
}

bool LinuxCloudEvidenceSource::isListedMount(const MountTable::Mount &entry)
{
    if (entry.mountPoint == QLatin1String("/"))
        return true;
    for (const char *pseudoRoot : {"/proc", "/sys", "/dev"}) {
        const QLatin1String root(pseudoRoot);
        if (entry.mountPoint == root || entry.mountPoint.startsWith(root + QLatin1Char('/')))
            return false;
    }
    return !listed(kPseudoFileSystems, entry.fsType);
}

QString LinuxCloudEvidenceSource::labelFromMountSource(const QString &source)
{
    QString s = source.trimmed();
    if (s.contains(QLatin1String("://")))
        return QUrl(s).host();
    if (s.startsWith(QLatin1String("//"))) {
        s = s.mid(2);
        return s.left(s.indexOf(QLatin1Char('/'))).trimmed();
    }
    const qsizetype at = s.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        s = s.mid(at + 1);
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        s = s.left(colon);
    return s.trimmed();
}

ShellDriveInfo LinuxCloudEvidenceSource::driveFromMount(const MountTable::Mount &entry)
{
    return driveFromMount(entry, CloudStoragePaths::storageVolumeInfo(QDir::cleanPath(entry.mountPoint)));
}

ShellDriveInfo LinuxCloudEvidenceSource::driveFromMount(const MountTable::Mount &entry, const StorageVolumeInfo &volume)
{
    ShellDriveInfo drive;
    drive.rootPath = QDir::cleanPath(entry.mountPoint);
    const QString type = entry.fsType;
    const bool blockDevice = entry.source.startsWith(QLatin1String("/dev/"));
    if (type == QLatin1String("iso9660") || type == QLatin1String("udf"))
        drive.driveType = CloudDriveType::CdRom;
    else if (isNetworkFileSystem(type))
        drive.driveType = CloudDriveType::Remote;
    else if (type == QLatin1String("tmpfs") || type == QLatin1String("ramfs"))
        drive.driveType = CloudDriveType::RamDisk;
    else if (blockDevice && blockDeviceRemovable(entry.source))
        drive.driveType = CloudDriveType::Removable;
    else
        drive.driveType = CloudDriveType::Fixed;
    drive.accessible = drive.driveType == CloudDriveType::Removable || drive.driveType == CloudDriveType::Fixed
                       || drive.driveType == CloudDriveType::Remote || drive.driveType == CloudDriveType::RamDisk;

    drive.storageFileSystem = volume.fileSystemType;
    drive.qStorageValid = volume.valid;
    drive.qStorageReady = volume.ready;
    drive.storageDisplayName = volume.displayName;
    if (!drive.accessible)
        return drive;

    // The name a file manager shows: a known client's volume name, else the
    // mount folder's own name.
    const QString lowerType = type.toLower();
    const QString lowerSource = entry.source.toLower();
    if (isFuse(type)) {
        for (const ClientFileSystem &client : kClientFileSystems) {
            if (lowerType.contains(QLatin1String(client.word)) || lowerSource.contains(QLatin1String(client.word))) {
                drive.shellDisplayName = QLatin1String(client.volumeName);
                break;
            }
        }
    }
    // A mount that is a profile folder (/home/<user>) is not named after its
    // user: that name would reach the log and the lists.
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString profiles = QFileInfo(home).absolutePath();
    const bool profileFolder = drive.rootPath == home
                               || (profiles != QLatin1String("/") && QFileInfo(drive.rootPath).absolutePath() == profiles);
    if (drive.shellDisplayName.isEmpty() && !profileFolder)
        drive.shellDisplayName = QFileInfo(drive.rootPath).fileName().trimmed();

    // The mount table gives label and type without touching the volume, so
    // they are read for every mount (network ones included).
    const QString root = drive.rootPath;
    drive.volumeLabel = blockDevice ? ShareCallGuard::call<QString>(
                                          root, [root] { return QStorageInfo(root).name().trimmed(); },
                                          kDetectionWaitMs)
                                          .value_or(QString())
                                    : labelFromMountSource(entry.source);
    drive.fileSystem = type.trimmed();
    if (drive.fileSystem.isEmpty())
        drive.fileSystem = drive.storageFileSystem;
    drive.volumeSerialNumber = mountSerial(drive, entry.source);
    const bool loopDevice = entry.source.startsWith(QLatin1String("/dev/loop"));
    if (isFuse(type) || isNetworkFileSystem(type) || loopDevice)
        drive.volumeKind = 2;
    else if (blockDevice)
        drive.volumeKind = 1;
    return drive;
}

QStringList LinuxCloudEvidenceSource::runningProcessNames() const
{
    QStringList names;
    const QDir proc(m_procPath);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.read(256)).trimmed().toLower();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

void LinuxCloudEvidenceSource::applyClientEvidence(QList<ShellDriveInfo> *drives, const QStringList &processNames,
                                                   const QString &homePath)
{
    auto homeHas = [&homePath](const char *name) {
        return !homePath.isEmpty() && QFileInfo(QDir(homePath).filePath(QLatin1String(name))).isDir();
    };
    // /proc/<pid>/comm keeps at most 15 characters of a command name.
    const bool google = homeHas(".gdfuse") || processListed(processNames, {"google-drive-oc", "insync"});
    const bool dropbox = homeHas(".dropbox") || processListed(processNames, {"dropbox"});
    const bool oneDrive = processListed(processNames, {"onedrive", "onedriver"});
    for (ShellDriveInfo &drive : *drives) {
        drive.googleDriveAppRegistered = google;
        drive.dropboxAppRegistered = dropbox;
        drive.oneDriveAppRunning = oneDrive;
    }
}

QList<ShellDriveInfo> LinuxCloudEvidenceSource::readShellDrives() const
{
    return readShellDrivesIn(CloudEvidenceScope());
}

QList<ShellDriveInfo> LinuxCloudEvidenceSource::readShellDrivesIn(const CloudEvidenceScope &scope) const
{
    QList<MountTable::Mount> listedMounts;
    for (const MountTable::Mount &entry : mountsOf(m_mountInfoPath)) {
        if (!isListedMount(entry))
            continue;
        // A mount point mounted over keeps only its topmost mount.
        for (qsizetype i = 0; i < listedMounts.size(); ++i) {
            if (listedMounts.at(i).mountPoint == entry.mountPoint) {
                listedMounts.removeAt(i);
                break;
            }
        }
        listedMounts.append(entry);
    }
    QStringList roots;
    QList<MountTable::Mount> asked;
    for (const MountTable::Mount &entry : std::as_const(listedMounts)) {
        if (!scope.reaches(entry.mountPoint))
            continue;
        asked.append(entry);
        roots.append(QDir::cleanPath(entry.mountPoint));
    }
    const QList<StorageVolumeInfo> volumes = CloudStoragePaths::storageVolumeInfos(roots);
    QList<ShellDriveInfo> drives;
    for (qsizetype i = 0; i < asked.size(); ++i)
        drives.append(driveFromMount(asked.at(i), volumes.at(i)));
    if (drives.isEmpty())
        return drives;
    applyClientEvidence(&drives, runningProcessNames(), m_homePath);
    return drives;
}
