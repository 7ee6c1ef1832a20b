// Assembling the one detected list: registered folders first, then cloud
// drives that complete them or stand on their own, one root per folder, and
// names that are unique within the list.
#include "cloud/CloudStoragePaths.h"

#include <QCoreApplication>
#include <QHash>

namespace {

int statusScore(CloudStorageStatus status)
{
    switch (status) {
    case CloudStorageStatus::Available: return 30;
    case CloudStorageStatus::Unavailable: return 20;
    case CloudStorageStatus::Undetermined: return 10;
    default: break;
    }
    return 0;
}

int rootScore(const CloudStorageRoot &root)
{
    return statusScore(root.status) + (root.provider != CloudProviderType::Other ? 1 : 0);
}

QString identityKey(const CloudStorageRoot &root)
{
    const QString key = CloudStoragePaths::storagePathKey(root.rootPath);
    return key.isEmpty() ? QStringLiteral("id:") + root.id : key;
}

void completeFromDrive(CloudStorageRoot *existing, const CloudStorageRoot &drive)
{
    if (existing->displayName.trimmed().isEmpty())
        existing->displayName = drive.displayName;
    if (existing->rootPath.trimmed().isEmpty())
        existing->rootPath = drive.rootPath;
    if (existing->provider == CloudProviderType::Other && drive.provider != CloudProviderType::Other)
        existing->provider = drive.provider;
    if (existing->providerName.trimmed().isEmpty())
        existing->providerName = drive.providerName;
    const int driveStatus = int(drive.status);
    const int existingStatus = int(existing->status);
    if (driveStatus >= 0 && driveStatus <= 2 && (existingStatus > 2 || existingStatus > driveStatus)) {
        existing->status = drive.status;
        existing->exists = drive.exists;
        existing->accessible = drive.accessible;
    }
    if (existing->detectionMethod == CloudDetectionMethod::None)
        existing->detectionMethod = drive.detectionMethod;
}

} // namespace

namespace CloudStoragePaths {

QList<CloudStorageRoot> assembleDetectedRoots(const QList<CloudSyncRootRecord> &records,
                                              const QList<ShellDriveInfo> &drives)
{
    QList<CloudStorageRoot> roots;
    roots.reserve(records.size());
    for (const CloudSyncRootRecord &record : records) {
        CloudStorageRoot root = rootFromRecord(record);
        root.detectionMethod = CloudDetectionMethod::SyncRoot;
        roots.append(root);
    }
    return reconcileMountedCloudDrives(roots, drives);
}

QList<CloudStorageRoot> reconcileMountedCloudDrives(QList<CloudStorageRoot> roots, const QList<ShellDriveInfo> &drives)
{
    for (const ShellDriveInfo &drive : drives) {
        const CloudDriveClassification classification = classifyCloudDrive(drive);
        if (!classification.isCloud)
            continue;
        const CloudStorageRoot driveRoot = rootFromShellDrive(drive, classification);
        const QString key = storagePathKey(driveRoot.rootPath);
        CloudStorageRoot *existing = nullptr;
        if (!key.isEmpty()) {
            for (CloudStorageRoot &root : roots) {
                if (storagePathKey(root.rootPath) == key) {
                    existing = &root;
                    break;
                }
            }
        }
        if (existing)
            completeFromDrive(existing, driveRoot);
        else
            roots.append(driveRoot);
    }
    roots = dedupeRoots(roots);
    assignDisplayNames(&roots);
    return roots;
}

QList<CloudStorageRoot> dedupeRoots(QList<CloudStorageRoot> roots)
{
    QList<CloudStorageRoot> out;
    QHash<QString, qsizetype> positions;
    for (const CloudStorageRoot &root : roots) {
        const QString key = identityKey(root);
        const auto it = positions.constFind(key);
        if (it == positions.constEnd()) {
            positions.insert(key, out.size());
            out.append(root);
        } else if (rootScore(root) > rootScore(out.at(*it))) {
            out[*it] = root;
        }
    }
    return out;
}

void assignDisplayNames(QList<CloudStorageRoot> *roots)
{
    if (!roots)
        return;
    QHash<int, int> perProvider;
    for (const CloudStorageRoot &root : std::as_const(*roots))
        ++perProvider[int(root.provider)];
    for (CloudStorageRoot &root : *roots) {
        const QString canonical = canonicalProviderName(root.provider);
        const QString plain = plainDisplayName(root.displayName);
        if (root.provider == CloudProviderType::Other) {
            root.providerName = plain.isEmpty() ? QCoreApplication::translate("CloudStorage", "クラウドストレージ") : plain;
            root.displayName = root.providerName;
        } else {
            root.providerName = canonical;
            const bool ownName = perProvider.value(int(root.provider)) >= 2 && !plain.isEmpty()
                                 && plain.compare(canonical, Qt::CaseInsensitive) != 0;
            root.displayName = ownName ? plain : canonical;
        }
    }
    QHash<QString, int> seen;
    for (CloudStorageRoot &root : *roots) {
        const int n = ++seen[root.displayName.toLower()];
        if (n >= 2)
            root.displayName = QStringLiteral("%1 (%2)").arg(root.displayName, QString::number(n));
    }
}

} // namespace CloudStoragePaths
