#pragma once

#include "lan/protocol/LanShareInfo.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The answer to a share-list request, handed from a session to the GUI side.
struct LanShareListResult
{
    QString requestId;
    QString deviceId;
    bool ok = false;
    QString errorCode;
    QString errorMessage;
    QList<LanShareInfo> shares;
};

Q_DECLARE_METATYPE(LanShareListResult)
