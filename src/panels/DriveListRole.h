#pragma once

#include <Qt>

// Data roles of the rows of a panel's PC drive view (Qt::UserRole is 256).
enum DriveListRole : int {
    DrivePathRole = Qt::UserRole + 1,          // 257: root path with "/" separators
    DriveTotalBytesRole = Qt::UserRole + 2,    // 258
    DriveFreeBytesRole = Qt::UserRole + 3,     // 259
    DriveHeaderRole = Qt::UserRole + 4,        // 260: headings and placeholder rows
    DriveIsCloudRole = Qt::UserRole + 5,       // 261
    DriveCloudStatusRole = Qt::UserRole + 6,   // 262
    DriveCloudProviderRole = Qt::UserRole + 7, // 263
};
