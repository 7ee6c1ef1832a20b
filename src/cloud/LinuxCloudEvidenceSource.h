#pragma once

#include "cloud/CloudEvidenceSource.h"
#include "platform/MountTable.h"

#include <QString>
#include <QStringList>

// Cloud evidence on Linux.
//
// Synchronised roots are the well-known client folders directly in the home
// folder (Dropbox, OneDrive, Google Drive, pCloud, MEGA, Nextcloud and the
// like) and the cloud drives of the desktop's online accounts (GVFS). Volumes are the entries of the mount table: FUSE and network file
// systems count as virtual, network ones as remote drives; block devices as
// physical. Running clients (/proc/<pid>/comm) and their configuration folders
// stand in for the desktop-application evidence of Windows.
//
// Nothing here runs a program or follows anything but the listed files; the
// mount table is read as text.
class LinuxCloudEvidenceSource : public CloudEvidenceSource
{
public:
    // Empty arguments mean the real ones: QDir::homePath(),
    // "/proc/self/mountinfo" and "/proc".
    explicit LinuxCloudEvidenceSource(const QString &homePath = QString(), const QString &mountInfoPath = QString(),
                                      const QString &procPath = QString());

    QList<CloudSyncRootRecord> readSyncRoots() const override;
    QList<CloudSyncRootRecord> readSyncEngineMountPoints() const override;
    void probeSyncRoot(CloudSyncRootRecord &record) const override;
    QList<ShellDriveInfo> readShellDrives() const override;
    // Only the home folder, online-account folders and mounts that may hold
    // a path of the scope are read; the volumes asked about are asked side
    // by side, each share on its own thread, within one wait.
    QList<CloudSyncRootRecord> readSyncRootsIn(const CloudEvidenceScope &scope) const override;
    QList<CloudSyncRootRecord> readSyncEngineMountPointsIn(const CloudEvidenceScope &scope) const override;
    QList<ShellDriveInfo> readShellDrivesIn(const CloudEvidenceScope &scope) const override;
    void probeSyncRoots(QList<CloudSyncRootRecord> &records) const override;
    // The mount holding the path (by the mount table's text) and the folder
    // just below it, and below the home folder: the only places a root that
    // holds the path can be.
    QString scopeKey(const QString &path) const override;

    // Turns one mount into a volume record (without client evidence).
    static ShellDriveInfo driveFromMount(const MountTable::Mount &mount);
    // The same with what its volume answered (or did not: an empty record).
    static ShellDriveInfo driveFromMount(const MountTable::Mount &mount, const StorageVolumeInfo &volume);
    // Whether a mount is worth listing (not a kernel pseudo file system).
    static bool isListedMount(const MountTable::Mount &mount);
    // A short name from a mount source without any user or password part:
    // "remote:" -> "remote", "user@host:/x" -> "host", "//server/share" -> "server".
    static QString labelFromMountSource(const QString &source);
    // Lower-cased command names of the running processes.
    QStringList runningProcessNames() const;
    // Sets the three application-evidence flags of every drive.
    static void applyClientEvidence(QList<ShellDriveInfo> *drives, const QStringList &processNames,
                                    const QString &homePath);
    // The folder probe shared with the fixture source.
    static void probePath(CloudSyncRootRecord &record);
    // Probes every record side by side, within one wait.
    static void probePaths(QList<CloudSyncRootRecord> &records);

private:
    QString m_homePath;
    QString m_mountInfoPath;
    QString m_procPath;
};
