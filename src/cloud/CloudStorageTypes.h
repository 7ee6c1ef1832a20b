#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

// The value types of the cloud feature: one cloud-synchronised root as the
// program knows it, and the raw evidence a detection gathers before it is
// classified. The functions that work on them live in CloudStoragePaths.

// Numbers are stored in the settings ("provider"); never renumber.
enum class CloudProviderType : int {
    GoogleDrive = 0,
    OneDrive = 1,
    Dropbox = 2,
    Other = 3,
    Box = 4,
    PCloud = 5,
    Mega = 6,
    ICloud = 7,
};

// Numbers are stored in the settings ("status"); never renumber.
enum class CloudStorageStatus : int {
    Available = 0,
    Unavailable = 1,
    Undetermined = 2,
    Missing = 3,
};

enum class CloudDetectionMethod : int {
    None = 0,
    SyncRoot = 1,
    Shell = 2,
    VirtualDriveFallback = 3,
    DriveDisplayName = 4,
};

// What a drive's names point to; the detector logs the label of each value.
enum class CloudProviderGuess : int {
    Local = 0,
    GoogleDrive = 1,
    OneDrive = 2,
    Dropbox = 3,
    Box = 4,
    PCloud = 5,
    Mega = 6,
    ICloud = 7,
    UnknownCloud = 8,
};

struct CloudStorageRoot
{
    QString id;
    QString displayName;
    QString providerName;
    QString rootPath;
    CloudProviderType provider = CloudProviderType::Other;
    CloudStorageStatus status = CloudStorageStatus::Undetermined;
    CloudDetectionMethod detectionMethod = CloudDetectionMethod::None;
    bool exists = false;
    bool accessible = false;

    bool operator==(const CloudStorageRoot &) const = default;
};

struct CloudRootActivation
{
    bool allowed = false;
    QString path;
    QString title;
    QString message;
};

struct CloudItemCommands
{
    bool open = false;
    bool refresh = false;
    bool openInExplorer = false;
    bool checkStatus = false;
    bool eject = false;
    bool format = false;
};

struct StorageVolumeInfo
{
    QString displayName;
    QString fileSystemType;
    bool valid = false;
    bool ready = false;
};

// One folder a cloud client registered as a synchronised root.
struct CloudSyncRootRecord
{
    QString id;
    QString displayName;
    QString providerName;
    QString rootPath;
    bool exists = false;
    bool isDirectory = false;
    bool probed = false;
    bool accessible = true;
};

// Windows drive-type codes; the Linux evidence source maps mounts onto them.
namespace CloudDriveType {
constexpr quint32 Unknown = 0;
constexpr quint32 NoRootDir = 1;
constexpr quint32 Removable = 2;
constexpr quint32 Fixed = 3;
constexpr quint32 Remote = 4;
constexpr quint32 CdRom = 5;
constexpr quint32 RamDisk = 6;
} // namespace CloudDriveType

// One mounted volume with the names and facts that may reveal a cloud client.
struct ShellDriveInfo
{
    QString rootPath;
    QString shellDisplayName;
    QString storageDisplayName;
    QString storageFileSystem;
    QString volumeLabel;
    QString fileSystem;
    quint32 volumeSerialNumber = 0;
    quint32 driveType = 0;
    qint32 volumeKind = 0; // 0 undetermined, 1 physical, 2 virtual
    bool accessible = false;
    bool qStorageValid = false;
    bool qStorageReady = false;
    bool googleDriveAppRegistered = false;
    bool dropboxAppRegistered = false;
    bool oneDriveAppRunning = false;
};

struct CloudDriveClassification
{
    CloudProviderGuess providerGuess = CloudProviderGuess::Local;
    bool isCloud = false;
    QString reason;
    CloudDetectionMethod detectionMethod = CloudDetectionMethod::None;
};

Q_DECLARE_METATYPE(CloudStorageRoot)

// Callers that name the model also get the functions that work on it.
#include "cloud/CloudStoragePaths.h"
