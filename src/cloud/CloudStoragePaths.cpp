#include "cloud/CloudStoragePaths.h"

#include "platform/PathKey.h"
#include "platform/ShareCallGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QStorageInfo>
#include <QThread>

#include <optional>

namespace {

// Volumes are asked about to classify them, for every mount: a share slower
// than this is reported not ready instead of holding up the transfer that
// asked (the GUI thread waits as the guard lets it).
int detectionWaitMs()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() ? -1 : 2000;
}

QString trCloud(const char *text)
{
    return QCoreApplication::translate("CloudStorage", text);
}

// Key with the separator that children follow it by ("x:/" and "/" already end in one).
QString childPrefix(const QString &key)
{
    return key.endsWith(QLatin1Char('/')) ? key : key + QLatin1Char('/');
}

const QLatin1String kOtherUserMark("%OTHERUSER%");
} // namespace

namespace CloudStoragePaths {

QString storagePathKey(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    QString key = PathKey::key(trimmed);
    if (key.size() == 2 && key.at(1) == QLatin1Char(':'))
        key += QLatin1Char('/');
    else if (key.size() > 3 && key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

bool isDriveLetterRootKey(const QString &key)
{
    return key.size() == 3 && key.at(1) == QLatin1Char(':') && key.at(2) == QLatin1Char('/');
}

bool isVolumeRootKey(const QString &key)
{
    return isDriveLetterRootKey(key) || key.startsWith(QLatin1Char('/'));
}

bool drivePathIsCloudRoot(const QString &path, const QList<CloudStorageRoot> &roots)
{
    const QString key = storagePathKey(path);
    if (key.isEmpty())
        return false;
    for (const CloudStorageRoot &root : roots) {
        if (storagePathKey(root.rootPath) == key)
            return true;
    }
    return false;
}

QString cloudScopeId(const QString &path, const QList<CloudStorageRoot> &roots)
{
    const QString key = storagePathKey(path);
    if (key.isEmpty())
        return QString();
    QString bestId;
    qsizetype bestLength = -1;
    for (const CloudStorageRoot &root : roots) {
        const QString rootKey = storagePathKey(root.rootPath);
        if (rootKey.isEmpty() || root.id.isEmpty())
            continue;
        const bool matches = key == rootKey || key.startsWith(childPrefix(rootKey));
        if (matches && rootKey.size() > bestLength) {
            bestLength = rootKey.size();
            bestId = root.id;
        }
    }
    return bestId;
}

bool allowsFastRenameMove(bool sameVolume, const QString &sourcePath, const QString &destinationPath,
                          const QList<CloudStorageRoot> &roots)
{
    if (!sameVolume)
        return false;
    return cloudScopeId(sourcePath, roots) == cloudScopeId(destinationPath, roots);
}

CloudRootActivation activationFor(const CloudStorageRoot &root)
{
    CloudRootActivation result;
    result.path = root.rootPath;
    if (root.status == CloudStorageStatus::Available && !root.rootPath.trimmed().isEmpty()) {
        result.allowed = true;
        return result;
    }
    const QString name = root.displayName.isEmpty() ? root.providerName : root.displayName;
    result.title = name.isEmpty() ? trCloud("クラウドストレージ") : name;
    switch (root.status) {
    case CloudStorageStatus::Missing:
        result.message = trCloud("このクラウドストレージは現在見つかりません。\nクラウドアプリを起動してから、設定で再検索してください。");
        break;
    case CloudStorageStatus::Unavailable:
        if (root.provider != CloudProviderType::Other) {
            result.message = trCloud("%1は現在利用できません。\n%2が起動していること、\nログイン済みであること、\nファイルマネージャーから開けることを確認してください。")
                                 .arg(name, providerAppHint(root.provider));
        } else {
            result.message = trCloud("このクラウドストレージは現在利用できません。\nクラウドストレージのデスクトップアプリとファイルマネージャーで状態を確認してください。");
        }
        break;
    default:
        result.message = trCloud("このクラウドストレージの状態を確認できません。\nファイルマネージャーから開けるか確認し、サイドバーを更新してください。");
        break;
    }
    return result;
}

CloudItemCommands commandsForCloudRoot()
{
    CloudItemCommands commands;
    commands.open = true;
    commands.refresh = true;
    commands.openInExplorer = true;
    commands.checkStatus = true;
    return commands;
}

QString canonicalProviderName(CloudProviderType provider)
{
    switch (provider) {
    case CloudProviderType::GoogleDrive: return QStringLiteral("Google Drive");
    case CloudProviderType::OneDrive: return QStringLiteral("OneDrive");
    case CloudProviderType::Dropbox: return QStringLiteral("Dropbox");
    case CloudProviderType::Box: return QStringLiteral("Box");
    case CloudProviderType::PCloud: return QStringLiteral("pCloud");
    case CloudProviderType::Mega: return QStringLiteral("MEGA");
    case CloudProviderType::ICloud: return QStringLiteral("iCloud Drive");
    case CloudProviderType::Other: break;
    }
    return QString();
}

QString providerAppHint(CloudProviderType provider)
{
    switch (provider) {
    case CloudProviderType::GoogleDrive: return QStringLiteral("Google Drive for desktop");
    case CloudProviderType::OneDrive: return QStringLiteral("OneDrive");
    case CloudProviderType::Dropbox: return QStringLiteral("Dropbox");
    case CloudProviderType::Box: return QStringLiteral("Box Drive");
    case CloudProviderType::PCloud: return QStringLiteral("pCloud Drive");
    case CloudProviderType::Mega: return QStringLiteral("MEGA");
    case CloudProviderType::ICloud: return QStringLiteral("iCloud");
    case CloudProviderType::Other: break;
    }
    return QString();
}

QString statusLabel(CloudStorageStatus status)
{
    switch (status) {
    case CloudStorageStatus::Available: return trCloud("利用可能");
    case CloudStorageStatus::Unavailable: return trCloud("利用不可");
    case CloudStorageStatus::Undetermined: return trCloud("状態不明");
    case CloudStorageStatus::Missing: break;
    }
    return trCloud("現在見つかりません");
}

QString detectionMethodLabel(CloudDetectionMethod method)
{
    switch (method) {
    case CloudDetectionMethod::SyncRoot: return QStringLiteral("Sync Root");
    case CloudDetectionMethod::Shell: return QStringLiteral("Shell");
    case CloudDetectionMethod::VirtualDriveFallback: return QStringLiteral("Virtual Drive fallback");
    case CloudDetectionMethod::DriveDisplayName: return trCloud("ドライブ表示名");
    case CloudDetectionMethod::None: break;
    }
    return QString();
}

QString categoryLabel()
{
    return trCloud("クラウドストレージ");
}

QString categoryTooltip()
{
    return trCloud("Pelmoraはシステムに登録されたクラウド保存場所を使用します。\n同期とアカウント接続はクラウドアプリ側で管理されます。");
}

QString setupHint()
{
    return trCloud("クラウドストレージを使用するには、各サービスの公式デスクトップアプリをインストールしてログインし、ファイルマネージャーから利用できる状態にしてください。");
}

QString searchEmptyMessage()
{
    return trCloud("クラウドストレージが見つかりませんでした。\n各クラウドサービスのデスクトップアプリがインストール・起動され、ログイン済みであることを確認してください。\nファイルマネージャーから利用できる状態にした後、「再検索」を押してください。");
}

QString settingsIntroText()
{
    return trCloud("ファイルマネージャーで利用できるクラウドストレージを検索します。\n%1\n表示のオンとオフは、Pelmoraの左サイドバーだけに反映されます。")
        .arg(setupHint());
}

QString itemTooltip(const CloudStorageRoot &root)
{
    const QString name = root.displayName.isEmpty() ? root.providerName : root.displayName;
    const QString location = root.rootPath.trimmed().isEmpty() ? trCloud("（パス不明）")
                                                               : QDir::toNativeSeparators(root.rootPath);
    QString application = providerAppHint(root.provider);
    if (application.isEmpty())
        application = name.isEmpty() ? trCloud("クラウドアプリ") : name;
    QString tooltip = trCloud("%1\n場所:\n%2\n状態:\n%3\nPelmoraは%4がシステムに公開している保存場所を使用しています。\nクラウドへの接続・同期はクラウドアプリ側で管理されます。")
                          .arg(name, location, statusLabel(root.status), application);
    const QString method = detectionMethodLabel(root.detectionMethod);
    if (!method.isEmpty())
        tooltip += trCloud("\n検出: %1").arg(method);
    return tooltip;
}

StorageVolumeInfo storageVolumeInfo(const QString &path)
{
    return storageVolumeInfos({path}).constFirst();
}

QList<StorageVolumeInfo> storageVolumeInfos(const QStringList &paths)
{
    // Asked for every mount, side by side: a share that does not answer is
    // reported not ready instead of holding up whoever asked, and several
    // such shares cost one wait together.
    const QList<std::optional<StorageVolumeInfo>> answered = ShareCallGuard::callEach<StorageVolumeInfo>(
        paths,
        [](const QString &path) {
            const QStorageInfo storage(path);
            StorageVolumeInfo info;
            info.displayName = storage.displayName().trimmed();
            info.fileSystemType = QString::fromUtf8(storage.fileSystemType()).trimmed();
            info.valid = storage.isValid();
            info.ready = info.valid && storage.isReady();
            return info;
        },
        detectionWaitMs());
    QList<StorageVolumeInfo> infos;
    infos.reserve(answered.size());
    for (const std::optional<StorageVolumeInfo> &info : answered)
        infos.append(info.value_or(StorageVolumeInfo()));
    return infos;
}

QString redactPathForLog(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QString cleaned = QDir::cleanPath(trimmed);
    const QString home = QDir::cleanPath(QDir::homePath());
    // Whole components only: /home/bob must not turn /home/bobby into "%USERPROFILE%by".
    if (!home.isEmpty() && home != QLatin1String("/")) {
        if (cleaned == home)
            return QStringLiteral("%USERPROFILE%");
        if (cleaned.startsWith(home + QLatin1Char('/')))
            return QStringLiteral("%USERPROFILE%") + cleaned.mid(home.size());
    }
    if (cloudRootBelongsToAnotherWindowsUser(cleaned)) {
        const QString parent = home.left(home.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype end = cleaned.indexOf(QLatin1Char('/'), parent.size());
        return parent + kOtherUserMark + (end < 0 ? QString() : cleaned.mid(end));
    }
    return cleaned;
}

bool cloudRootBelongsToAnotherWindowsUser(const QString &path)
{
    const QString home = storagePathKey(QDir::homePath());
    const qsizetype i = home.lastIndexOf(QLatin1Char('/'));
    if (i < 1)
        return false;
    const QString user = home.mid(i + 1);
    const QString parent = home.left(i + 1);
    if (user.isEmpty() || parent.isEmpty())
        return false;
    const QString key = storagePathKey(path);
    if (!key.startsWith(parent))
        return false;
    const QString rest = key.mid(parent.size());
    const QString first = rest.left(rest.indexOf(QLatin1Char('/')));
    static const QStringList shared{QStringLiteral("public"), QStringLiteral("default"),
                                    QStringLiteral("default user"), QStringLiteral("all users")};
    if (first.isEmpty() || first == user || shared.contains(first))
        return false;
    return true;
}

} // namespace CloudStoragePaths
