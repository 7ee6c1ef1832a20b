#pragma once

#include "lan/protocol/RemoteFileEntry.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The answer to a directory-list request, handed from a session to the GUI side.
struct LanDirectoryListResult
{
    QString requestId;
    QString deviceId;
    QString shareId;
    QString relativePath;
    bool ok = false;
    QString errorCode;
    QString errorMessage;
    qint64 freeBytes = -1; // until the answer reports it
    bool writable = false;
    QList<RemoteFileEntry> entries;
};

Q_DECLARE_METATYPE(LanDirectoryListResult)
