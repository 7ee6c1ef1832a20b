#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

// A remote delete a collection run still owes: the file was collected and
// verified here, but its removal on the peer failed or could not be asked
// for. Keeps the file from being collected again and lets the delete be
// retried with the size and time it had when it was collected.
struct CollectionPendingDelete
{
    QString profileId;
    QString executionId;
    QString peerDeviceId;
    QString shareId;
    QString remoteRelativePath; // share-relative, "/" separators
    QString localAbsolutePath;  // the verified local copy, "/" separators
    qint64 remoteSize = 0;
    qint64 remoteMtimeMs = 0;
    QDateTime createdAt;

    QJsonObject toJson() const;
    static CollectionPendingDelete fromJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(CollectionPendingDelete)
