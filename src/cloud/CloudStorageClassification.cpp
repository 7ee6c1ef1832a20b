// Turning raw evidence (registered folders and mounted volumes) into cloud
// roots: which service a name points to, whether a volume is a cloud drive and
// why, and the names and identities of the roots built from them.
#include "cloud/CloudStoragePaths.h"

#include "platform/PathKey.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

struct ProviderPhrase
{
    const char *phrase;
    CloudProviderType provider;
    bool other;
};

// Compared exactly with folded text; "other" marks services outside the seven.
const ProviderPhrase kProviderPhrases[] = {
    {"google drive", CloudProviderType::GoogleDrive, false},
    {"google ドライブ", CloudProviderType::GoogleDrive, false},
    {"googleドライブ", CloudProviderType::GoogleDrive, false},
    {"onedrive", CloudProviderType::OneDrive, false},
    {"one drive", CloudProviderType::OneDrive, false},
    {"dropbox", CloudProviderType::Dropbox, false},
    {"box drive", CloudProviderType::Box, false},
    {"box", CloudProviderType::Box, false},
    {"pcloud drive", CloudProviderType::PCloud, false},
    {"pcloud", CloudProviderType::PCloud, false},
    {"mega drive", CloudProviderType::Mega, false},
    {"megasync", CloudProviderType::Mega, false},
    {"mega", CloudProviderType::Mega, false},
    {"icloud drive", CloudProviderType::ICloud, false},
    {"icloud", CloudProviderType::ICloud, false},
    {"nextcloud", CloudProviderType::Other, true},
    {"owncloud", CloudProviderType::Other, true},
    {"icedrive", CloudProviderType::Other, true},
    {"terabox", CloudProviderType::Other, true},
    {"yandex disk", CloudProviderType::Other, true},
    {"yandex.disk", CloudProviderType::Other, true},
};

// Substrings of free text, tested in order; the first found decides.
struct ProviderSubstring
{
    const char *needle;
    const char *second; // also required when set
    CloudProviderType provider;
};

const ProviderSubstring kProviderSubstrings[] = {
    {"dropbox", nullptr, CloudProviderType::Dropbox},
    {"onedrive", nullptr, CloudProviderType::OneDrive},
    {"skydrive", nullptr, CloudProviderType::OneDrive},
    {"drivefs", nullptr, CloudProviderType::GoogleDrive},
    {"google drive", nullptr, CloudProviderType::GoogleDrive},
    {"googleドライブ", nullptr, CloudProviderType::GoogleDrive},
    {"google ドライブ", nullptr, CloudProviderType::GoogleDrive},
    {"google", "drive", CloudProviderType::GoogleDrive},
    {"pcloud", nullptr, CloudProviderType::PCloud},
    {"icloud", nullptr, CloudProviderType::ICloud},
    {"megasync", nullptr, CloudProviderType::Mega},
    {"mega drive", nullptr, CloudProviderType::Mega},
    {"mega.nz", nullptr, CloudProviderType::Mega},
    {"box drive", nullptr, CloudProviderType::Box},
};

QString providerWord(CloudProviderGuess guess)
{
    switch (guess) {
    case CloudProviderGuess::GoogleDrive: return QStringLiteral("googledrive");
    case CloudProviderGuess::OneDrive: return QStringLiteral("onedrive");
    case CloudProviderGuess::Dropbox: return QStringLiteral("dropbox");
    case CloudProviderGuess::Box: return QStringLiteral("box");
    case CloudProviderGuess::PCloud: return QStringLiteral("pcloud");
    case CloudProviderGuess::Mega: return QStringLiteral("mega");
    case CloudProviderGuess::ICloud: return QStringLiteral("icloud");
    default: break;
    }
    return QStringLiteral("cloud");
}

bool isLocalFileSystemName(const QString &fs)
{
    return fs == QLatin1String("ntfs") || fs == QLatin1String("refs");
}

CloudDriveClassification verdict(CloudDriveClassification k, const char *reason, bool cloud,
                                 CloudDetectionMethod method)
{
    k.reason = QLatin1String(reason);
    k.isCloud = cloud;
    k.detectionMethod = cloud ? method : CloudDetectionMethod::None;
    return k;
}

// Cleaned root path in "/" form; a bare "X:" becomes "X:/".
QString cleanedRootPath(const QString &path)
{
    QString p = PathKey::normalized(path.trimmed());
    if (p.size() == 2 && p.at(1) == QLatin1Char(':'))
        p += QLatin1Char('/');
    return p;
}

// Name fallbacks shared by roots from drives and from records.
void completeNames(CloudStorageRoot *root)
{
    if (root->displayName.isEmpty())
        root->displayName = root->providerName;
    if (root->providerName.isEmpty()) {
        root->providerName = root->displayName.isEmpty()
                                 ? QCoreApplication::translate("CloudStorage", "クラウドストレージ")
                                 : root->displayName;
        if (root->displayName.isEmpty())
            root->displayName = root->providerName;
    }
}

} // namespace

namespace CloudStoragePaths {

QString stripDriveSuffix(const QString &text)
{
    static const QRegularExpression bracketed(QStringLiteral("\\s*\\(\\s*[A-Za-z]\\s*:?\\s*\\)\\s*$"));
    static const QRegularExpression dashed(QStringLiteral("\\s+-\\s*[A-Za-z]\\s*:?\\s*$"));
    QString s = text.trimmed();
    s.replace(QChar(0xFF08), QLatin1Char('('));
    s.replace(QChar(0xFF09), QLatin1Char(')'));
    s.replace(QChar(0xFF1A), QLatin1Char(':'));
    s.replace(QChar(0x2010), QLatin1Char('-'));
    s.replace(QChar(0x2013), QLatin1Char('-'));
    s.replace(QChar(0x2212), QLatin1Char('-'));
    s.remove(bracketed);
    s.remove(dashed);
    return s.trimmed();
}

QString foldCloudText(const QString &text)
{
    QString s = stripDriveSuffix(text).toLower();
    s.replace(QChar(0x3000), QLatin1Char(' '));
    s.replace(QLatin1Char('_'), QLatin1Char(' '));
    s.replace(QLatin1Char('-'), QLatin1Char(' '));
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    return s.trimmed();
}

bool isBareDriveLabel(const QString &foldedText, const QString &drivePath)
{
    if (foldedText.isEmpty())
        return true;
    const QString key = storagePathKey(drivePath);
    if (key.size() >= 2 && key.at(1) == QLatin1Char(':')) {
        const QString l = key.left(1).toLower();
        return foldedText == l || foldedText == l + QLatin1Char(':') || foldedText == l + QLatin1String(":/")
               || foldedText == l + QLatin1String(":\\");
    }
    // A mount point: a name that only repeats the whole mount path says nothing.
    return key.startsWith(QLatin1Char('/')) && foldedText == foldCloudText(key);
}

QString plainDisplayName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char('@')))
        return QString();
    return trimmed;
}

bool matchProviderPhrase(const QString &foldedText, CloudProviderType *provider, bool *other)
{
    if (provider)
        *provider = CloudProviderType::Other;
    if (other)
        *other = false;
    for (const ProviderPhrase &row : kProviderPhrases) {
        if (foldedText == QString::fromUtf8(row.phrase)) {
            if (provider)
                *provider = row.provider;
            if (other)
                *other = row.other;
            return true;
        }
    }
    return false;
}

CloudProviderType classifyProvider(const QString &a, const QString &b, const QString &c)
{
    const QString text = (a + QLatin1Char(' ') + b + QLatin1Char(' ') + c).toLower();
    for (const ProviderSubstring &row : kProviderSubstrings) {
        if (!text.contains(QString::fromUtf8(row.needle)))
            continue;
        if (row.second && !text.contains(QString::fromUtf8(row.second)))
            continue;
        return row.provider;
    }
    return CloudProviderType::Other;
}

CloudProviderType providerTypeFromGuess(CloudProviderGuess guess)
{
    switch (guess) {
    case CloudProviderGuess::GoogleDrive: return CloudProviderType::GoogleDrive;
    case CloudProviderGuess::OneDrive: return CloudProviderType::OneDrive;
    case CloudProviderGuess::Dropbox: return CloudProviderType::Dropbox;
    case CloudProviderGuess::Box: return CloudProviderType::Box;
    case CloudProviderGuess::PCloud: return CloudProviderType::PCloud;
    case CloudProviderGuess::Mega: return CloudProviderType::Mega;
    case CloudProviderGuess::ICloud: return CloudProviderType::ICloud;
    default: break;
    }
    return CloudProviderType::Other;
}

CloudProviderGuess guessFromProviderType(CloudProviderType type)
{
    switch (type) {
    case CloudProviderType::GoogleDrive: return CloudProviderGuess::GoogleDrive;
    case CloudProviderType::OneDrive: return CloudProviderGuess::OneDrive;
    case CloudProviderType::Dropbox: return CloudProviderGuess::Dropbox;
    case CloudProviderType::Box: return CloudProviderGuess::Box;
    case CloudProviderType::PCloud: return CloudProviderGuess::PCloud;
    case CloudProviderType::Mega: return CloudProviderGuess::Mega;
    case CloudProviderType::ICloud: return CloudProviderGuess::ICloud;
    default: break;
    }
    return CloudProviderGuess::Local;
}

QString providerGuessLabel(CloudProviderGuess guess)
{
    switch (guess) {
    case CloudProviderGuess::GoogleDrive: return QStringLiteral("GoogleDrive");
    case CloudProviderGuess::OneDrive: return QStringLiteral("OneDrive");
    case CloudProviderGuess::Dropbox: return QStringLiteral("Dropbox");
    case CloudProviderGuess::Box: return QStringLiteral("Box");
    case CloudProviderGuess::PCloud: return QStringLiteral("PCloud");
    case CloudProviderGuess::Mega: return QStringLiteral("Mega");
    case CloudProviderGuess::ICloud: return QStringLiteral("ICloud");
    case CloudProviderGuess::UnknownCloud: return QStringLiteral("UnknownCloud");
    default: break;
    }
    return QStringLiteral("Local");
}

CloudDriveClassification classifyCloudDrive(const ShellDriveInfo &drive)
{
    CloudDriveClassification k;
    using M = CloudDetectionMethod;
    if (!isVolumeRootKey(storagePathKey(drive.rootPath)))
        return verdict(k, "not-a-drive-root", false, M::None);
    if (drive.driveType == CloudDriveType::CdRom)
        return verdict(k, "cdrom", false, M::None);
    if (drive.driveType == CloudDriveType::NoRootDir)
        return verdict(k, drive.accessible ? "drive-not-mounted" : "not-accessible", false, M::None);
    if (!drive.accessible)
        return verdict(k, "not-accessible", false, M::None);

    enum class Source { None, Shell, Storage, Label };
    const QString shell = foldCloudText(drive.shellDisplayName);
    const QString storage = foldCloudText(drive.storageDisplayName);
    const QString label = foldCloudText(drive.volumeLabel);
    const bool bare = isBareDriveLabel(shell, drive.rootPath);
    CloudProviderType p = CloudProviderType::Other;
    bool o = false;
    Source source = Source::None;
    if (!bare && matchProviderPhrase(shell, &p, &o))
        source = Source::Shell;
    else if (matchProviderPhrase(storage, &p, &o))
        source = Source::Storage;
    else if (matchProviderPhrase(label, &p, &o))
        source = Source::Label;
    if (source == Source::None)
        return verdict(k, bare ? "shell-name-unavailable" : "shell-name-not-a-cloud-provider", false, M::None);
    k.providerGuess = o ? CloudProviderGuess::UnknownCloud : guessFromProviderType(p);

    const QString fs = (drive.fileSystem.isEmpty() ? drive.storageFileSystem : drive.fileSystem).trimmed().toLower();
    bool fse = false;
    if (!fs.isEmpty()) {
        if (fs.contains(QLatin1String("drivefs")) || fs.contains(QLatin1String("googledrive")))
            fse = p == CloudProviderType::GoogleDrive || o;
        else if (p == CloudProviderType::Dropbox)
            fse = fs.contains(QLatin1String("dropbox"));
        else if (p == CloudProviderType::OneDrive)
            fse = fs.contains(QLatin1String("onedrive"));
    }
    bool app = false;
    if (p == CloudProviderType::GoogleDrive)
        app = drive.googleDriveAppRegistered;
    else if (p == CloudProviderType::Dropbox)
        app = drive.dropboxAppRegistered;
    else if (p == CloudProviderType::OneDrive)
        app = drive.oneDriveAppRunning;
    const bool weak = source == Source::Label || o;
    const bool localFs = drive.volumeKind == 1 && isLocalFileSystemName(fs) && !fse;

    if (localFs && !app)
        return verdict(k, "physical-ntfs", false, M::None);
    if (localFs && app && weak) {
        if (source == Source::Label)
            return verdict(k, "desktop-app", true, M::VirtualDriveFallback);
        return verdict(k, "insufficient-evidence", false, M::None);
    }
    if (localFs && app) {
        if (source == Source::Storage)
            return verdict(k, "mounted-drive-display-name", true, M::DriveDisplayName);
        return verdict(k, "desktop-app", true, M::Shell);
    }
    if (!weak && source == Source::Shell)
        return verdict(k, app && drive.volumeKind != 2 ? "desktop-app" : "shell-display-name", true, M::Shell);
    if (!weak && source == Source::Storage) {
        const bool physicalLocal = drive.volumeKind == 1 && isLocalFileSystemName(fs);
        return verdict(k, app && !physicalLocal ? "qstorageinfo-display-name" : "mounted-drive-display-name", true,
                       M::DriveDisplayName);
    }
    if (drive.driveType == CloudDriveType::Removable && drive.volumeKind != 2 && !app) {
        if (fse)
            return verdict(k, "filesystem", true, M::VirtualDriveFallback);
        return verdict(k, "removable-without-provider-evidence", false, M::None);
    }
    if (fse)
        return verdict(k, "filesystem", true, M::VirtualDriveFallback);
    if (app && source == Source::Label)
        return verdict(k, "desktop-app", true, M::VirtualDriveFallback);
    if (drive.volumeKind == 2)
        return verdict(k, "volume-label", true, M::VirtualDriveFallback);
    return verdict(k, "insufficient-evidence", false, M::None);
}

bool shellDisplayMayBeCloud(const QString &name)
{
    const QString folded = foldCloudText(name);
    return !isBareDriveLabel(folded, QStringLiteral("Z:/")) && matchProviderPhrase(folded, nullptr, nullptr);
}

QString shellCloudRootId(const ShellDriveInfo &drive, CloudProviderGuess guess)
{
    QString token;
    if (drive.volumeSerialNumber != 0) {
        token = QStringLiteral("%1").arg(drive.volumeSerialNumber, 8, 16, QLatin1Char('0'));
    } else {
        const QString storage = foldCloudText(drive.storageDisplayName);
        const QString shell = foldCloudText(drive.shellDisplayName);
        const QString label = foldCloudText(drive.volumeLabel);
        if (!storage.isEmpty() && !isBareDriveLabel(storage, drive.rootPath))
            token = storage;
        else if (!shell.isEmpty() && !isBareDriveLabel(shell, drive.rootPath))
            token = shell;
        else if (!label.isEmpty())
            token = label;
        else
            token = QStringLiteral("volume");
    }
    return QStringLiteral("shell|%1|%2").arg(providerWord(guess), token);
}

CloudStorageRoot rootFromShellDrive(const ShellDriveInfo &drive, const CloudDriveClassification &classification)
{
    CloudStorageRoot root;
    if (!classification.isCloud)
        return root;
    root.provider = providerTypeFromGuess(classification.providerGuess);
    root.providerName = canonicalProviderName(root.provider);
    const QString storage = plainDisplayName(stripDriveSuffix(drive.storageDisplayName));
    const QString shell = plainDisplayName(stripDriveSuffix(drive.shellDisplayName));
    const QString label = plainDisplayName(stripDriveSuffix(drive.volumeLabel));
    auto usable = [&](const QString &name) {
        return !name.isEmpty() && !isBareDriveLabel(foldCloudText(name), drive.rootPath);
    };
    if (usable(storage))
        root.displayName = storage;
    else if (usable(shell))
        root.displayName = shell;
    else
        root.displayName = label;
    completeNames(&root);
    root.rootPath = cleanedRootPath(drive.rootPath);
    root.id = shellCloudRootId(drive, classification.providerGuess);
    root.status = drive.accessible ? CloudStorageStatus::Available : CloudStorageStatus::Unavailable;
    root.exists = drive.accessible;
    root.accessible = drive.accessible;
    root.detectionMethod = classification.detectionMethod;
    return root;
}

CloudStorageStatus statusFromProbe(const CloudSyncRootRecord &record)
{
    if (record.rootPath.trimmed().isEmpty() || !record.probed)
        return CloudStorageStatus::Undetermined;
    if (record.exists && record.isDirectory && record.accessible)
        return CloudStorageStatus::Available;
    return CloudStorageStatus::Unavailable;
}

CloudStorageRoot rootFromRecord(const CloudSyncRootRecord &record)
{
    CloudStorageRoot root;
    root.provider = classifyProvider(record.id, record.displayName, record.providerName);
    root.providerName = canonicalProviderName(root.provider);
    root.displayName = plainDisplayName(record.displayName);
    completeNames(&root);
    root.rootPath = record.rootPath.trimmed().isEmpty() ? QString() : cleanedRootPath(record.rootPath);
    root.id = record.id.trimmed();
    if (root.id.isEmpty())
        root.id = root.providerName + QLatin1Char('|') + storagePathKey(root.rootPath);
    root.status = statusFromProbe(record);
    root.exists = record.exists;
    root.accessible = root.status == CloudStorageStatus::Available;
    return root;
}

} // namespace CloudStoragePaths
