#include "lan/protocol/LanTransferOutcomeStore.h"

#include "lan/protocol/LanClock.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {
struct LanOutcomeTable
{
    QMutex mutex;
    QHash<QString, LanTransferOutcomeRecord> records;
};

LanOutcomeTable &lanOutcomeTable()
{
    static LanOutcomeTable table;
    return table;
}

QString lanOutcomeKeyFor(const QString &requestId, const QString &executionId)
{
    const QString request = requestId.trimmed();
    if (!request.isEmpty())
        return QStringLiteral("r:%1").arg(request);
    return QStringLiteral("e:%1").arg(executionId.trimmed());
}

void lanOutcomePruneLocked(LanOutcomeTable &table, qint64 now)
{
    for (auto it = table.records.begin(); it != table.records.end();) {
        if (now - it->recordedAtMs > LanTransferOutcomeStore::RetentionMs)
            it = table.records.erase(it);
        else
            ++it;
    }
}
} // namespace

void LanTransferOutcomeStore::record(const LanTransferOutcomeRecord &record)
{
    const QString request = record.requestId.trimmed();
    const QString execution = record.executionId.trimmed();
    if (request.isEmpty() && execution.isEmpty())
        return;
    LanOutcomeTable &table = lanOutcomeTable();
    QMutexLocker locker(&table.mutex);
    const qint64 now = LanClock::nowMs();
    lanOutcomePruneLocked(table, now);
    LanTransferOutcomeRecord stored = record;
    stored.recordedAtMs = now;
    stored.found = true;
    table.records.insert(lanOutcomeKeyFor(record.requestId, record.executionId), stored);
    if (!request.isEmpty() && !execution.isEmpty())
        table.records.insert(QStringLiteral("e:%1").arg(execution), stored);
}

LanTransferOutcomeRecord LanTransferOutcomeStore::lookup(const QString &requestId, const QString &executionId)
{
    LanOutcomeTable &table = lanOutcomeTable();
    QMutexLocker locker(&table.mutex);
    lanOutcomePruneLocked(table, LanClock::nowMs());
    const QString request = requestId.trimmed();
    if (!request.isEmpty()) {
        const auto it = table.records.constFind(QStringLiteral("r:%1").arg(request));
        if (it != table.records.constEnd())
            return *it;
    }
    const QString execution = executionId.trimmed();
    if (!execution.isEmpty()) {
        const auto it = table.records.constFind(QStringLiteral("e:%1").arg(execution));
        if (it != table.records.constEnd())
            return *it;
    }
    return LanTransferOutcomeRecord();
}

QString LanTransferOutcomeStore::statusId(LanTransferOutcomeStatus status)
{
    switch (status) {
    case LanTransferOutcomeStatus::Success:
        return QStringLiteral("success");
    case LanTransferOutcomeStatus::Failed:
        return QStringLiteral("failed");
    case LanTransferOutcomeStatus::CompleteSent:
        return QStringLiteral("complete_sent");
    default:
        return QStringLiteral("unknown");
    }
}

LanTransferOutcomeStatus LanTransferOutcomeStore::statusFromId(const QString &id)
{
    if (id == QLatin1String("success"))
        return LanTransferOutcomeStatus::Success;
    if (id == QLatin1String("failed"))
        return LanTransferOutcomeStatus::Failed;
    if (id == QLatin1String("complete_sent"))
        return LanTransferOutcomeStatus::CompleteSent;
    return LanTransferOutcomeStatus::Unknown;
}
