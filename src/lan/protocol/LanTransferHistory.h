#pragma once

#include "lan/protocol/LanTransferHistoryEntry.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// "history.json" in the LAN data folder: the 50 newest finished LAN jobs,
// newest first, written atomically through the shared JSON helpers. A
// missing or damaged file reads as an empty history; nothing is reported.
class LanTransferHistory
{
public:
    static constexpr int Capacity = 50;

    static QString filePath();
    static QList<LanTransferHistoryEntry> load(int limit);
    static void append(const LanTransferHistoryEntry &entry);
    static QList<LanTransferHistoryEntry> loadFrom(const QString &path, int limit);
    static void appendTo(const QString &path, const LanTransferHistoryEntry &entry);

    static QJsonObject toJson(const LanTransferHistoryEntry &entry);
    static LanTransferHistoryEntry fromJson(const QJsonObject &object);
};

QString lanTransferHistoryDirectionLabel(TransferDirection direction);
QString lanTransferHistorySummary(const LanTransferHistoryEntry &entry);
