#pragma once

#include "cloud/CloudEvidenceScope.h"
#include "cloud/CloudStorageTypes.h"

#include <QList>

// Where cloud detection gets its raw evidence: folders that cloud clients keep
// synchronised, and the mounted volumes with the facts that may reveal a cloud
// client. Windows reads the registry, the shell and the process list; Linux
// reads the mount table, the home folder and /proc. Readers only gather, log
// nothing and decide nothing; classification happens elsewhere.
//
// Implementations are called from whatever thread runs a detection, possibly
// several at once, so every member must be safe to call concurrently.
class CloudEvidenceSource
{
public:
    virtual ~CloudEvidenceSource() = default;

    // Folders registered or known as synchronised roots, in a stable order.
    virtual QList<CloudSyncRootRecord> readSyncRoots() const = 0;
    // Mount points that sync engines publish; listed after the roots.
    virtual QList<CloudSyncRootRecord> readSyncEngineMountPoints() const = 0;
    // Sets exists, isDirectory, probed and accessible of one record.
    virtual void probeSyncRoot(CloudSyncRootRecord &record) const = 0;
    // One record per mounted volume.
    virtual QList<ShellDriveInfo> readShellDrives() const = 0;

    // The same, limited to what may hold a path of the scope, so that a
    // detection for a transfer asks nothing of other volumes. By default the
    // whole reading, filtered; a source that can leave the rest unread does.
    virtual QList<CloudSyncRootRecord> readSyncRootsIn(const CloudEvidenceScope &scope) const;
    virtual QList<CloudSyncRootRecord> readSyncEngineMountPointsIn(const CloudEvidenceScope &scope) const;
    virtual QList<ShellDriveInfo> readShellDrivesIn(const CloudEvidenceScope &scope) const;
    // Probes every record; by default one after the other.
    virtual void probeSyncRoots(QList<CloudSyncRootRecord> &records) const;
    // Paths with the same key lie in the same scope: the same roots may hold
    // them, so a detection for one serves the other. By default the path's
    // own key (nothing is shared).
    virtual QString scopeKey(const QString &path) const;
};
