#include "lan/service/LanStrangerTally.h"

#include "lan/protocol/LanLogFile.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>

void LanStrangerTally::note(const QString &address, const QString &reason)
{
    ++m_total;
    ++m_reasons[reason.isEmpty() ? QStringLiteral("closed") : reason];
    const auto it = m_addresses.find(address);
    if (it != m_addresses.end())
        ++it.value();
    else if (m_addresses.size() < MaxAddresses)
        m_addresses.insert(address, 1);
    else
        ++m_fromOtherAddresses;
}

QString LanStrangerTally::takeSummary(qint64 intervalMs)
{
    const QString counts = takeCounts(QStringLiteral("ended"), QStringLiteral("reasons"), intervalMs);
    return counts.isEmpty() ? QString() : QStringLiteral("[LAN] strangers ") + counts;
}

QString LanStrangerTally::takeCounts(const QString &countKey, const QString &reasonsKey, qint64 intervalMs)
{
    if (m_total == 0)
        return QString();
    QStringList reasons;
    for (auto it = m_reasons.cbegin(); it != m_reasons.cend(); ++it)
        reasons << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());

    QList<QPair<qint64, QString>> busiest;
    busiest.reserve(m_addresses.size());
    for (auto it = m_addresses.cbegin(); it != m_addresses.cend(); ++it)
        busiest.append({ it.value(), it.key() });
    const qsizetype named = std::min<qsizetype>(NamedAddresses, busiest.size());
    std::partial_sort(busiest.begin(), busiest.begin() + named, busiest.end(),
                      [](const QPair<qint64, QString> &a, const QPair<qint64, QString> &b) {
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    QStringList top;
    for (qsizetype i = 0; i < named; ++i)
        top << QStringLiteral("%1:%2").arg(LanLogFile::escapeControlCharacters(busiest.at(i).second)).arg(busiest.at(i).first);

    QString addresses = QString::number(m_addresses.size());
    if (m_fromOtherAddresses > 0)
        addresses += QStringLiteral("+ (%1 connections from further addresses)").arg(m_fromOtherAddresses);
    const QString line = QStringLiteral("%1=%2 intervalMs=%3 %4=%5 addresses=%6 top=%7")
                             .arg(countKey)
                             .arg(m_total)
                             .arg(intervalMs)
                             .arg(reasonsKey, reasons.join(QLatin1Char(',')), addresses, top.join(QLatin1Char(',')));
    m_total = 0;
    m_reasons.clear();
    m_addresses.clear();
    m_fromOtherAddresses = 0;
    return line;
}
