#pragma once

#include "lan/protocol/LanShareInfo.h"
#include "lan/protocol/LanSharePermission.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

// One folder this PC offers to its paired peers, as the share file keeps it.
struct LanShare
{
    QString id;          // the share's identity on the wire and in "lan:" endpoints
    QString displayName; // the name peers see
    QString localPath;   // the shared folder, "/" separators
    LanSharePermission permissions = LanSharePermission::Read;

    // The public view a peer receives: writable exactly for ReadWrite.
    LanShareInfo info() const;

    // "id", "displayName", "localPath", "permissions".
    QJsonObject toJson() const;
    // Never fails: id and name trimmed, the path cleaned, an empty display
    // name becomes the id.
    static LanShare fromJson(const QJsonObject &object);
};

// A new id from a display name: lower case, runs of characters outside
// a-z and 0-9 as one "-", none at the ends, "share" when nothing is left;
// "-2", "-3", ... appended while the id is in use (letter case ignored).
QString makeLanShareId(const QString &displayName, const QStringList &usedIds);

// True when sharing the folder is risky; the warning then goes to *warning.
// Linux rules, first match decides: "/" or any mount point (the whole disk
// or volume), a system folder (/etc, /usr, /bin, /boot, /var, /proc, /sys,
// /dev and below), the home folder itself, a folder named like a Windows
// program folder. An empty path is not risky and leaves the text untouched.
bool isDangerousSharePath(const QString &path, QString *warning = nullptr);

// Test seams: the mount points and system folders the risk check uses
// (empty function / empty list restore the system's own).
void setLanShareMountPointSourceForTesting(std::function<QStringList()> source);
void setLanShareSystemFoldersForTesting(const QStringList &folders);
