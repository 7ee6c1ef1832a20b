#pragma once

#include <Qt>

// Data roles of the drive sidebar's tree items (Qt::UserRole is 256).
enum SidebarItemRole : int {
    SidebarPathRole = Qt::UserRole,              // 256: place path, "/" separators
    SidebarDriveItemRole = Qt::UserRole + 1,     // 257: a drive: eject and format are offered
    SidebarNetworkDriveRole = Qt::UserRole + 2,  // 258
    SidebarLanDeviceIdRole = Qt::UserRole + 3,   // 259
    SidebarCloudItemRole = Qt::UserRole + 4,     // 260
    SidebarCloudStatusRole = Qt::UserRole + 5,   // 261: CloudStorageStatus
    SidebarCloudProviderRole = Qt::UserRole + 6, // 262: CloudProviderType
};
