#pragma once

#include "lan/protocol/LanSharePermission.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// A shared folder as peers see it in a share list: no local path.
struct LanShareInfo
{
    QString id;
    QString displayName;
    LanSharePermission permissions = LanSharePermission::Read;
    bool writable = false; // the peer may change the share's content

    // "id", "displayName", "permissions" (the permission id), "writable".
    QJsonObject toPublicJson() const;
    // Never fails. Texts are not trimmed; a missing or non-bool "writable"
    // is true exactly for ReadWrite; an empty display name becomes the id.
    static LanShareInfo fromPublicJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(LanShareInfo)
