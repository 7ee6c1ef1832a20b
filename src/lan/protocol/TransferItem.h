#pragma once

#include "transfer/TransferItemType.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One file or folder of a LAN transfer, by its path below the transfer root.
struct TransferItem
{
    QString relativePath; // protocol form; not converted when read or written
    TransferItemType type = TransferItemType::File;
    qint64 size = 0;
    qint64 modifiedTime = 0; // epoch milliseconds
    // The sending side checks that its source still has this size and time.
    bool expectedMetadata = false;
    QString hash;
    QString fileId;
    qint64 syncVersion = 0;
    QString localPath; // the sender's own path; never on the wire
    QJsonObject extra; // keys of the read object that this record does not know

    QJsonObject toJson() const;
    // Never fails.
    static TransferItem fromJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(TransferItem)
