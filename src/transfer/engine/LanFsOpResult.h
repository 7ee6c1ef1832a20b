#pragma once

#include <QMetaType>
#include <QString>

// The answer to one remote file operation as the LAN transfer manager
// delivers it on the GUI thread.
struct LanFsOpResult
{
    QString requestId;
    QString op;
    bool ok = false;
    QString errorCode;
    // The peer's text; when the peer sent none but a code, the code's user text.
    QString errorMessage;
    QString deviceId;
    QString shareId;
    QString relativePath;
    qint32 completed = 0;
    qint32 total = 0;
};

Q_DECLARE_METATYPE(LanFsOpResult)
