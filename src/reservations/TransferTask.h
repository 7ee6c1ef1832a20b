#pragma once

#include "transfer/engine/TransferConflictPolicy.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

// One planned file move or copy: a source and the full path it goes to.
// Planners produce lists of these; they travel by value to the GUI thread and
// on to the transfer thread.
struct TransferTask
{
    QString sourcePath;
    QString destinationPath;
    QString operationType;          // "Copy" or "Move"
    qint64 size = 0;                // bytes; 0 when not measured
    QDateTime modifiedTime;
    QString ruleName;               // rule set that placed the file; empty for plain transfers
    bool networkDestination = false;
    QString status = QStringLiteral("Pending");
    int conflictPolicy = static_cast<int>(TransferConflictPolicy::Skip);

    // Last component of the source path (file or folder name).
    QString fileName() const;
    bool isMove() const { return operationType == QLatin1String("Move"); }

    // JSON object with one key per field, named after the field; the time is
    // ISO 8601 with milliseconds. fromJson never fails: a missing or mistyped
    // key reads as the field's default.
    QJsonObject toJson() const;
    static TransferTask fromJson(const QJsonObject &object);

    bool operator==(const TransferTask &other) const = default;
};

// "Move" for TransferOperation::Move (1), "Copy" for every other value.
QString operationTypeFromTransferOperation(int operation);

// True for a UNC-style path ("\\server" or "//server") or a path whose folder
// lies on a network file system (by mount type; see NetworkFileSystemCache).
bool isNetworkDestinationPath(const QString &path);

Q_DECLARE_METATYPE(TransferTask)
