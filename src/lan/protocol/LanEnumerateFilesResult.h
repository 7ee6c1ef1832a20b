#pragma once

#include "lan/protocol/RemoteFileEntry.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Progress (complete false, no files) or the final answer (complete true) of
// a remote recursive enumeration.
struct LanEnumerateFilesResult
{
    QString requestId;
    QString deviceId;
    QString shareId;
    bool ok = false;
    bool complete = false;
    QString errorCode;
    QString errorMessage;
    int totalCount = 0;
    int receivedCount = 0;
    QList<RemoteFileEntry> files;
};

Q_DECLARE_METATYPE(LanEnumerateFilesResult)
