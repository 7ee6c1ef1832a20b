#pragma once

#include <QMetaType>
#include <QString>

// The answer to a remote delete.
struct LanDeleteResult
{
    QString requestId;
    bool ok = false;
    QString errorCode;
    QString errorMessage;
};

Q_DECLARE_METATYPE(LanDeleteResult)
