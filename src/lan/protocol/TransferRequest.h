#pragma once

#include "lan/protocol/TransferItem.h"
#include "lan/protocol/TransferRequestOperation.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

// One LAN transfer as a whole: who sends to whom, what kind, which items.
struct TransferRequest
{
    QUuid requestId; // null until the sender assigns one
    QString sourceDeviceId;
    QString targetDeviceId;
    TransferRequestOperation operation = TransferRequestOperation::Copy;
    QList<TransferItem> items;
    QString destinationHint;
    QJsonObject extra; // the whole object read, or keys a caller adds

    // The counts are always written; the items only when asked.
    QJsonObject toJson(bool includeItems) const;
    // Never fails. Counts in the object are not read back.
    static TransferRequest fromJson(const QJsonObject &object);

    qint32 fileCount() const;
    qint32 directoryCount() const;
    // Sum of the sizes of files, counting only sizes above 0.
    qint64 totalBytes() const;
};

Q_DECLARE_METATYPE(TransferRequest)
