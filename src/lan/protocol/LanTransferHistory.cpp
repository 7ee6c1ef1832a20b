#include "lan/protocol/LanTransferHistory.h"

#include "app/JsonFileIO.h"
#include "lan/protocol/LanLogFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QVariant>

#include <climits>

namespace {
QString lanHistoryDirectionId(TransferDirection direction)
{
    switch (direction) {
    case TransferDirection::Receive:
        return QStringLiteral("receive");
    case TransferDirection::RemoteOperation:
        return QStringLiteral("remoteOp");
    default:
        return QStringLiteral("send");
    }
}

qint32 lanHistoryInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    const qint64 i = value.toInteger(0);
    return double(i) == d && i >= INT_MIN && i <= INT_MAX ? qint32(i) : 0;
}

qint64 lanHistoryInt64(const QJsonValue &value)
{
    bool ok = false;
    const qint64 v = value.toVariant().toLongLong(&ok);
    return ok ? v : 0;
}
} // namespace

QString LanTransferHistory::filePath()
{
    return LanLogFile::dataFilePath(QStringLiteral("history.json"));
}

QJsonObject LanTransferHistory::toJson(const LanTransferHistoryEntry &entry)
{
    QJsonObject o;
    o.insert(QStringLiteral("timestamp"),
             entry.timestamp.isValid() ? entry.timestamp.toUTC().toString(Qt::ISODate) : QString());
    o.insert(QStringLiteral("peerDeviceId"), entry.peerDeviceId);
    o.insert(QStringLiteral("peerName"), entry.peerName);
    o.insert(QStringLiteral("direction"), lanHistoryDirectionId(entry.direction));
    o.insert(QStringLiteral("itemCount"), entry.itemCount);
    o.insert(QStringLiteral("completedFiles"), entry.completedFiles);
    o.insert(QStringLiteral("skippedFiles"), entry.skippedFiles);
    o.insert(QStringLiteral("bytes"), entry.bytes);
    o.insert(QStringLiteral("skippedExpectedBytes"), entry.skippedExpectedBytes);
    o.insert(QStringLiteral("success"), entry.success);
    o.insert(QStringLiteral("sampleName"), entry.sampleName);
    o.insert(QStringLiteral("outcomeReason"), entry.outcomeReason);
    return o;
}

LanTransferHistoryEntry LanTransferHistory::fromJson(const QJsonObject &o)
{
    LanTransferHistoryEntry e;
    const QDateTime time = QDateTime::fromString(o.value(QStringLiteral("timestamp")).toString(), Qt::ISODate);
    e.timestamp = time.isValid() ? time.toLocalTime() : QDateTime();
    e.peerDeviceId = o.value(QStringLiteral("peerDeviceId")).toString();
    e.peerName = o.value(QStringLiteral("peerName")).toString();
    const QString direction = o.value(QStringLiteral("direction")).toString();
    e.direction = direction == QLatin1String("receive")    ? TransferDirection::Receive
        : direction == QLatin1String("remoteOp")            ? TransferDirection::RemoteOperation
                                                            : TransferDirection::Send;
    e.itemCount = lanHistoryInt(o.value(QStringLiteral("itemCount")));
    e.completedFiles = lanHistoryInt(o.value(QStringLiteral("completedFiles")));
    e.skippedFiles = lanHistoryInt(o.value(QStringLiteral("skippedFiles")));
    e.bytes = lanHistoryInt64(o.value(QStringLiteral("bytes")));
    e.skippedExpectedBytes = lanHistoryInt64(o.value(QStringLiteral("skippedExpectedBytes")));
    e.success = o.value(QStringLiteral("success")).toBool(false);
    e.sampleName = o.value(QStringLiteral("sampleName")).toString();
    e.outcomeReason = o.value(QStringLiteral("outcomeReason")).toString();
    return e;
}

QList<LanTransferHistoryEntry> LanTransferHistory::loadFrom(const QString &path, int limit)
{
    QList<LanTransferHistoryEntry> entries;
    if (limit <= 0)
        return entries;
    const JsonFileIO::LoadResult result = JsonFileIO::load(path, JsonFileIO::Root::Array);
    if (!result.ok())
        return entries;
    for (const QJsonValue &value : result.array()) {
        if (entries.size() >= limit)
            break;
        entries.append(fromJson(value.toObject()));
    }
    return entries;
}

void LanTransferHistory::appendTo(const QString &path, const LanTransferHistoryEntry &entry)
{
    QList<LanTransferHistoryEntry> entries = loadFrom(path, Capacity - 1);
    entries.prepend(entry);
    QJsonArray array;
    for (const LanTransferHistoryEntry &e : entries)
        array.append(toJson(e));
    JsonFileIO::save(path, array);
}

QList<LanTransferHistoryEntry> LanTransferHistory::load(int limit)
{
    return loadFrom(filePath(), limit);
}

void LanTransferHistory::append(const LanTransferHistoryEntry &entry)
{
    appendTo(filePath(), entry);
}

QString lanTransferHistoryDirectionLabel(TransferDirection direction)
{
    switch (direction) {
    case TransferDirection::Send:
        return QCoreApplication::translate("LanTransferHistory", "送信");
    case TransferDirection::Receive:
        return QCoreApplication::translate("LanTransferHistory", "受信");
    case TransferDirection::RemoteOperation:
        return QCoreApplication::translate("LanTransferHistory", "リモート操作");
    default:
        return QStringLiteral("-");
    }
}

QString lanTransferHistorySummary(const LanTransferHistoryEntry &entry)
{
    const QString name = entry.peerName.trimmed();
    const QString time =
        entry.timestamp.isValid() ? entry.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    return QCoreApplication::translate("LanTransferHistory", "%1 %2 %3 %4ファイル 転送%5 スキップ%6 %7 %8")
        .arg(time, name.isEmpty() ? entry.peerDeviceId : name, lanTransferHistoryDirectionLabel(entry.direction),
             QString::number(entry.itemCount), QString::number(entry.bytes), QString::number(entry.skippedFiles),
             entry.success ? QCoreApplication::translate("LanTransferHistory", "成功")
                           : QCoreApplication::translate("LanTransferHistory", "失敗"),
             entry.outcomeReason);
}
