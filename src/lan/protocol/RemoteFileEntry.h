#pragma once

#include "lan/protocol/RemoteEntryType.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One entry of a remote share listing (or one share of a peer).
struct RemoteFileEntry
{
    QString name;
    QString relativePath; // inside the share, "/" separators
    QString shareId;
    RemoteEntryType type = RemoteEntryType::File;
    qint64 size = 0;
    qint64 modifiedTime = 0; // epoch milliseconds
    qint64 createdTime = 0;  // epoch milliseconds
    bool readable = true;
    bool writable = false;
    qint64 freeBytes = -1;

    // The wire form: the path in protocol form, "createdTime" only when
    // known, "freeBytes" only when 0 or more.
    QJsonObject toJson() const;
    // The same object as compact JSON text, appended to `out`: byte for byte
    // what QJsonDocument writes for toJson(), without building the object.
    void appendJson(QByteArray &out) const;
    // Never fails; missing or unusable values keep their defaults.
    static RemoteFileEntry fromJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(RemoteFileEntry)
