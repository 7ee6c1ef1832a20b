#include "reservations/TransferTask.h"

#include "platform/NetworkFileSystemCache.h"
#include "transfer/engine/TransferOperation.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QLatin1String kSourcePath("sourcePath");
const QLatin1String kDestinationPath("destinationPath");
const QLatin1String kOperationType("operationType");
const QLatin1String kSize("size");
const QLatin1String kModifiedTime("modifiedTime");
const QLatin1String kRuleName("ruleName");
const QLatin1String kNetworkDestination("networkDestination");
const QLatin1String kStatus("status");
const QLatin1String kConflictPolicy("conflictPolicy");

QString stringOr(const QJsonObject &object, QLatin1String key, const QString &fallback = QString())
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

} // namespace

QString TransferTask::fileName() const
{
    QString path = sourcePath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QJsonObject TransferTask::toJson() const
{
    QJsonObject object;
    object.insert(kSourcePath, sourcePath);
    object.insert(kDestinationPath, destinationPath);
    object.insert(kOperationType, operationType);
    // Sizes beyond 2^53 do not survive a JSON double; a string keeps them exact.
    object.insert(kSize, QString::number(size));
    object.insert(kModifiedTime, modifiedTime.isValid() ? modifiedTime.toString(Qt::ISODateWithMs) : QString());
    object.insert(kRuleName, ruleName);
    object.insert(kNetworkDestination, networkDestination);
    object.insert(kStatus, status);
    object.insert(kConflictPolicy, conflictPolicy);
    return object;
}

TransferTask TransferTask::fromJson(const QJsonObject &object)
{
    TransferTask task;
    task.sourcePath = stringOr(object, kSourcePath);
    task.destinationPath = stringOr(object, kDestinationPath);
    task.operationType = stringOr(object, kOperationType);
    const QJsonValue size = object.value(kSize);
    if (size.isString()) {
        bool ok = false;
        const qint64 parsed = size.toString().toLongLong(&ok);
        task.size = ok && parsed >= 0 ? parsed : 0;
    } else if (size.isDouble()) {
        task.size = qMax<qint64>(0, size.toInteger());
    }
    const QString time = stringOr(object, kModifiedTime);
    if (!time.isEmpty())
        task.modifiedTime = QDateTime::fromString(time, Qt::ISODateWithMs);
    task.ruleName = stringOr(object, kRuleName);
    task.networkDestination = object.value(kNetworkDestination).toBool(false);
    task.status = stringOr(object, kStatus, task.status);
    const int policy = object.value(kConflictPolicy).toInt(0);
    task.conflictPolicy = policy >= static_cast<int>(TransferConflictPolicy::Skip)
                                  && policy <= static_cast<int>(TransferConflictPolicy::Overwrite)
                              ? policy
                              : static_cast<int>(TransferConflictPolicy::Skip);
    return task;
}

QString operationTypeFromTransferOperation(int operation)
{
    return operation == static_cast<int>(TransferOperation::Move) ? QStringLiteral("Move")
                                                                  : QStringLiteral("Copy");
}

bool isNetworkDestinationPath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (trimmed.startsWith(QLatin1String("\\\\")) || trimmed.startsWith(QLatin1String("//")))
        return true;
    QString normalized = trimmed;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = QFileInfo(QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(normalized))).absolutePath();
    return NetworkFileSystemCache::isNetworkFolder(folder);
}
