#pragma once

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
};
