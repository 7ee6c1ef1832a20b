#include "FixtureCloudEvidenceSource.h"

#include "cloud/LinuxCloudEvidenceSource.h"

#include <QMutexLocker>

void FixtureCloudEvidenceSource::setSyncRoots(const QList<CloudSyncRootRecord> &records)
{
    QMutexLocker lock(&m_mutex);
    m_syncRoots = records;
}

void FixtureCloudEvidenceSource::setSyncEngineMountPoints(const QList<CloudSyncRootRecord> &records)
{
    QMutexLocker lock(&m_mutex);
    m_engineMounts = records;
}

void FixtureCloudEvidenceSource::setShellDrives(const QList<ShellDriveInfo> &drives)
{
    QMutexLocker lock(&m_mutex);
    m_drives = drives;
}

void FixtureCloudEvidenceSource::setRunningClients(const QStringList &processNames)
{
    QMutexLocker lock(&m_mutex);
    m_clients = processNames;
}

void FixtureCloudEvidenceSource::setScanGate(const std::function<void()> &gate)
{
    QMutexLocker lock(&m_mutex);
    m_gate = gate;
}

QList<CloudSyncRootRecord> FixtureCloudEvidenceSource::readSyncRoots() const
{
    ++m_scans;
    std::function<void()> gate;
    QList<CloudSyncRootRecord> records;
    {
        QMutexLocker lock(&m_mutex);
        gate = m_gate;
        records = m_syncRoots;
    }
    if (gate)
        gate();
    return records;
}

QList<CloudSyncRootRecord> FixtureCloudEvidenceSource::readSyncEngineMountPoints() const
{
    QMutexLocker lock(&m_mutex);
    return m_engineMounts;
}

void FixtureCloudEvidenceSource::probeSyncRoot(CloudSyncRootRecord &record) const
{
    LinuxCloudEvidenceSource::probePath(record);
}

QList<ShellDriveInfo> FixtureCloudEvidenceSource::readShellDrives() const
{
    QList<ShellDriveInfo> drives;
    QStringList clients;
    {
        QMutexLocker lock(&m_mutex);
        drives = m_drives;
        clients = m_clients;
    }
    if (!clients.isEmpty())
        LinuxCloudEvidenceSource::applyClientEvidence(&drives, clients, QString());
    return drives;
}
