#pragma once

#include "lan/protocol/LanSharePermission.h"

#include <QMetaType>
#include <QString>

// A peer's shared folder as it is published to others.
struct LanShareInfo
{
    QString id;
    QString displayName;
    LanSharePermission permissions = LanSharePermission::Read;
    bool writable = false;
};

Q_DECLARE_METATYPE(LanShareInfo)
