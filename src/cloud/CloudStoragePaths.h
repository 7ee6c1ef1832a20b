#pragma once

#include "cloud/CloudStorageTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// Stateless helpers of the cloud feature. Every function is reentrant and may
// run on any thread (the transfer engine calls the scope test and the
// fast-rename rule from its workers). Only the presence tests at the end reach
// outside: they ask the detector for its roots and look at the file system.
namespace CloudStoragePaths {

// --- Keys and scope --------------------------------------------------------

// The key by which roots and paths are compared: trimmed, cleaned, without a
// trailing separator, a bare "X:" completed to "X:/". Exact to the letter, as
// Linux file names are (see PathKey). Empty for a blank path.
QString storagePathKey(const QString &path);
// True for the key of a volume root: a mount point (an absolute path) or a
// Windows-style drive root "x:/".
bool isVolumeRootKey(const QString &key);
// True for the key of a Windows-style drive root ("x:/").
bool isDriveLetterRootKey(const QString &key);

bool drivePathIsCloudRoot(const QString &path, const QList<CloudStorageRoot> &roots);
// Id of the innermost root containing the path; empty when none.
QString cloudScopeId(const QString &path, const QList<CloudStorageRoot> &roots);
// A move may be done as a rename only on one volume and within one cloud scope
// (or outside every root on both sides).
bool allowsFastRenameMove(bool sameVolume, const QString &sourcePath, const QString &destinationPath,
                          const QList<CloudStorageRoot> &roots);

// --- Labels ----------------------------------------------------------------

CloudRootActivation activationFor(const CloudStorageRoot &root);
CloudItemCommands commandsForCloudRoot();
QString canonicalProviderName(CloudProviderType provider);
QString providerAppHint(CloudProviderType provider);
QString statusLabel(CloudStorageStatus status);
QString detectionMethodLabel(CloudDetectionMethod method);
QString categoryLabel();
QString categoryTooltip();
QString setupHint();
QString searchEmptyMessage();
QString settingsIntroText();
QString itemTooltip(const CloudStorageRoot &root);

StorageVolumeInfo storageVolumeInfo(const QString &path);
// The same for many volumes at once, asked side by side within one wait.
QList<StorageVolumeInfo> storageVolumeInfos(const QStringList &paths);
// The path as it may appear in a log line: the user's home folder becomes
// "%USERPROFILE%" and another user's profile name is never written.
QString redactPathForLog(const QString &path);
bool cloudRootBelongsToAnotherWindowsUser(const QString &path);

// --- Provider identification and drive classification ----------------------

QString stripDriveSuffix(const QString &text);
QString foldCloudText(const QString &text);
bool isBareDriveLabel(const QString &foldedText, const QString &drivePath);
QString plainDisplayName(const QString &text);
bool matchProviderPhrase(const QString &foldedText, CloudProviderType *provider, bool *other);
CloudProviderType classifyProvider(const QString &a, const QString &b, const QString &c);
CloudProviderType providerTypeFromGuess(CloudProviderGuess guess);
CloudProviderGuess guessFromProviderType(CloudProviderType type);
QString providerGuessLabel(CloudProviderGuess guess);
CloudDriveClassification classifyCloudDrive(const ShellDriveInfo &drive);
bool shellDisplayMayBeCloud(const QString &name);
QString shellCloudRootId(const ShellDriveInfo &drive, CloudProviderGuess guess);
CloudStorageRoot rootFromShellDrive(const ShellDriveInfo &drive, const CloudDriveClassification &classification);
CloudStorageStatus statusFromProbe(const CloudSyncRootRecord &record);
CloudStorageRoot rootFromRecord(const CloudSyncRootRecord &record);

// --- Assembly of the detected list -----------------------------------------

QList<CloudStorageRoot> assembleDetectedRoots(const QList<CloudSyncRootRecord> &records,
                                              const QList<ShellDriveInfo> &drives);
QList<CloudStorageRoot> reconcileMountedCloudDrives(QList<CloudStorageRoot> roots,
                                                    const QList<ShellDriveInfo> &drives);
QList<CloudStorageRoot> dedupeRoots(QList<CloudStorageRoot> roots);
void assignDisplayNames(QList<CloudStorageRoot> *roots);

// --- Presence of entries inside cloud roots --------------------------------

// The entry lies inside a known cloud root and the file system reports it
// (lstat: a placeholder or dangling link counts). Outside every root the file
// system is not touched.
bool cloudEntryAttributes(const QString &path, bool *isDirectory = nullptr);
bool entryVisible(const QString &path);
bool entryIsDirectory(const QString &path);

} // namespace CloudStoragePaths
