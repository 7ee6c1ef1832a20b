#include "cloud/CloudEvidenceSource.h"

#include "cloud/CloudStoragePaths.h"

namespace {

QList<CloudSyncRootRecord> recordsIn(const QList<CloudSyncRootRecord> &records, const CloudEvidenceScope &scope)
{
    if (scope.isEverything())
        return records;
    QList<CloudSyncRootRecord> kept;
    for (const CloudSyncRootRecord &record : records) {
        if (scope.reaches(record.rootPath))
            kept.append(record);
    }
    return kept;
}

} // namespace

QList<CloudSyncRootRecord> CloudEvidenceSource::readSyncRootsIn(const CloudEvidenceScope &scope) const
{
    return recordsIn(readSyncRoots(), scope);
}

QList<CloudSyncRootRecord> CloudEvidenceSource::readSyncEngineMountPointsIn(const CloudEvidenceScope &scope) const
{
    return recordsIn(readSyncEngineMountPoints(), scope);
}

QList<ShellDriveInfo> CloudEvidenceSource::readShellDrivesIn(const CloudEvidenceScope &scope) const
{
    const QList<ShellDriveInfo> drives = readShellDrives();
    if (scope.isEverything())
        return drives;
    QList<ShellDriveInfo> kept;
    for (const ShellDriveInfo &drive : drives) {
        if (scope.reaches(drive.rootPath))
            kept.append(drive);
    }
    return kept;
}

void CloudEvidenceSource::probeSyncRoots(QList<CloudSyncRootRecord> &records) const
{
    for (CloudSyncRootRecord &record : records)
        probeSyncRoot(record);
}

QString CloudEvidenceSource::scopeKey(const QString &path) const
{
    return CloudStoragePaths::storagePathKey(path);
}
