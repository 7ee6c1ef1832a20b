#include "cloud/CloudEvidenceSource.h"

#include "cloud/CloudStoragePaths.h"

namespace {

// The records or volumes whose root may hold a path of the scope.
template<typename Entry>
QList<Entry> keptIn(const QList<Entry> &entries, const CloudEvidenceScope &scope)
{
    if (scope.isEverything())
        return entries;
    QList<Entry> kept;
    for (const Entry &entry : entries) {
        if (scope.reaches(entry.rootPath))
            kept.append(entry);
    }
    return kept;
}

} // namespace

QList<CloudSyncRootRecord> CloudEvidenceSource::readSyncRootsIn(const CloudEvidenceScope &scope) const
{
    return keptIn(readSyncRoots(), scope);
}

QList<CloudSyncRootRecord> CloudEvidenceSource::readSyncEngineMountPointsIn(const CloudEvidenceScope &scope) const
{
    return keptIn(readSyncEngineMountPoints(), scope);
}

QList<ShellDriveInfo> CloudEvidenceSource::readShellDrivesIn(const CloudEvidenceScope &scope) const
{
    return keptIn(readShellDrives(), scope);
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
