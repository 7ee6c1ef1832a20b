#pragma once

#include "cloud/CloudEvidenceSource.h"

#include <QMutex>
#include <QStringList>

#include <atomic>
#include <functional>

// Cloud evidence fed by tests: synthetic sync-root records, volumes and the
// names of running clients. Records are probed against the real file system
// (so a test points them at temporary folders); the running clients set the
// application evidence of every volume by the same rules as on Linux.
class FixtureCloudEvidenceSource : public CloudEvidenceSource
{
public:
    void setSyncRoots(const QList<CloudSyncRootRecord> &records);
    void setSyncEngineMountPoints(const QList<CloudSyncRootRecord> &records);
    void setShellDrives(const QList<ShellDriveInfo> &drives);
    void setRunningClients(const QStringList &processNames);
    // Runs at the start of every scan, on the scanning thread; lets a test
    // hold a detection until it has looked at the state in between.
    void setScanGate(const std::function<void()> &gate);
    // Number of scans started (reads of the sync roots).
    int scanCount() const { return m_scans.load(); }

    QList<CloudSyncRootRecord> readSyncRoots() const override;
    QList<CloudSyncRootRecord> readSyncEngineMountPoints() const override;
    void probeSyncRoot(CloudSyncRootRecord &record) const override;
    QList<ShellDriveInfo> readShellDrives() const override;

private:
    mutable QMutex m_mutex;
    QList<CloudSyncRootRecord> m_syncRoots;
    QList<CloudSyncRootRecord> m_engineMounts;
    QList<ShellDriveInfo> m_drives;
    QStringList m_clients;
    std::function<void()> m_gate;
    mutable std::atomic<int> m_scans{0};
};
