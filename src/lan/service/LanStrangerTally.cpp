#include "lan/service/LanStrangerTally.h"

#include "lan/protocol/LanLogFile.h"
#include "lan/protocol/LanPeerAddress.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>

namespace {
// Room in the counts for each list; what does not fit is left out of the
// names (the totals still count it).
constexpr int kLanStrangerTallyReasonsBytes = 256;
constexpr int kLanStrangerTallyTopBytes = 512;
constexpr int kLanStrangerTallyClaimedBytes = 384;
constexpr int kLanStrangerTallyReasonChars = 40;
constexpr int kLanStrangerTallyAddressChars = 64;

// The entries joined by commas, as many from the first as fit in `bytes`
// as a log file writes them (escaped again; their number in `taken`).
QString lanStrangerTallyJoinWithin(const QStringList &entries, int bytes, qsizetype *taken = nullptr)
{
    QString joined;
    int used = 0;
    qsizetype count = 0;
    for (const QString &entry : entries) {
        const int size = int(LanLogFile::escapeControlCharacters(entry).toUtf8().size()) + (count == 0 ? 0 : 1);
        if (used + size > bytes)
            break;
        if (count > 0)
            joined += QLatin1Char(',');
        joined += entry;
        used += size;
        ++count;
    }
    if (taken)
        *taken = count;
    return joined;
}

// A text of the strangers' own, escaped, then cut.
QString lanStrangerTallySafe(const QString &text, int chars)
{
    return LanLogFile::escapeControlCharacters(text).left(chars);
}

// Counts `key` in `counts` when it is there already or there is room for
// it; false when there is none.
template<typename Counts>
bool lanStrangerTallyBump(Counts &counts, const QString &key, qsizetype max)
{
    const auto it = counts.find(key);
    if (it != counts.end()) {
        ++it.value();
        return true;
    }
    if (counts.size() >= max)
        return false;
    counts.insert(key, 1);
    return true;
}

template<typename Value, typename Count>
QList<QPair<qint64, QString>> lanStrangerTallyBusiest(const QHash<QString, Value> &items, qsizetype named,
                                                     const Count &countOf)
{
    QList<QPair<qint64, QString>> busiest;
    busiest.reserve(items.size());
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        busiest.append({ countOf(it.value()), it.key() });
    named = std::min<qsizetype>(named, busiest.size());
    std::partial_sort(busiest.begin(), busiest.begin() + named, busiest.end(),
                      [](const QPair<qint64, QString> &a, const QPair<qint64, QString> &b) {
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    busiest.resize(named);
    return busiest;
}
} // namespace

void LanStrangerTally::note(const QString &address, const QString &reason)
{
    ++m_total;
    if (!lanStrangerTallyBump(m_reasons, reason.isEmpty() ? QStringLiteral("closed") : reason, MaxReasons))
        ++m_reasons[QStringLiteral("other")];
    if (!lanStrangerTallyBump(m_addresses, address, MaxAddresses))
        ++m_fromOtherAddresses;
}

void LanStrangerTally::noteClaim(const QString &claimedId, const QString &address, const QString &reason)
{
    note(address, reason);
    const QString id = claimedId.left(ClaimedIdChars);
    auto it = m_claims.find(id);
    if (it == m_claims.end()) {
        if (m_claims.size() >= MaxClaimedIds) {
            ++m_claimsOfOtherIds;
            return;
        }
        it = m_claims.insert(id, Claim());
    }
    ++it->events;
    if (it->addresses.size() < MaxAddresses)
        it->addresses.insert(address);
    else if (!it->addresses.contains(address))
        it->moreAddresses = true;
}

QString LanStrangerTally::takeSummary(qint64 intervalMs)
{
    const QString counts = takeCounts(QStringLiteral("ended"), QStringLiteral("reasons"), intervalMs);
    return counts.isEmpty() ? QString() : QStringLiteral("[LAN] strangers ") + counts;
}

QString LanStrangerTally::claimedText() const
{
    if (m_claims.isEmpty() && m_claimsOfOtherIds == 0)
        return QString();
    const auto busiest = lanStrangerTallyBusiest(m_claims, m_claims.size(), [](const Claim &c) { return c.events; });
    QStringList named;
    for (const auto &entry : busiest) {
        const Claim &claim = m_claims.value(entry.second);
        named << QStringLiteral("%1:%2 from %3%4 addresses")
                     .arg(lanStrangerTallySafe(entry.second, ClaimedIdChars), QString::number(claim.events),
                          QString::number(claim.addresses.size()),
                          claim.moreAddresses ? QStringLiteral("+") : QString());
    }
    qint64 unnamed = m_claimsOfOtherIds;
    // Room for the count of what the names leave out.
    qsizetype shown = 0;
    const QString joined = lanStrangerTallyJoinWithin(named, kLanStrangerTallyClaimedBytes - 48, &shown);
    for (qsizetype i = shown; i < busiest.size(); ++i)
        unnamed += busiest.at(i).first;
    QString text = QStringLiteral(" claimed=") + joined;
    if (unnamed > 0)
        text += QStringLiteral(" (+%1 for further ids)").arg(unnamed);
    return text;
}

QString LanStrangerTally::takeCounts(const QString &countKey, const QString &reasonsKey, qint64 intervalMs)
{
    if (m_total == 0)
        return QString();
    QStringList reasons;
    for (auto it = m_reasons.cbegin(); it != m_reasons.cend(); ++it)
        reasons << QStringLiteral("%1:%2").arg(lanStrangerTallySafe(it.key(), kLanStrangerTallyReasonChars),
                                               QString::number(it.value()));

    QStringList top;
    const auto busiest = lanStrangerTallyBusiest(m_addresses, NamedAddresses, [](qint64 n) { return n; });
    for (const auto &entry : busiest)
        top << QStringLiteral("%1:%2").arg(LanPeerAddress::text(entry.second).left(kLanStrangerTallyAddressChars),
                                           QString::number(entry.first));

    QString addresses = QString::number(m_addresses.size());
    if (m_fromOtherAddresses > 0)
        addresses += QStringLiteral("+ (%1 connections from further addresses)").arg(m_fromOtherAddresses);
    const QString line = QStringLiteral("%1=%2 intervalMs=%3 %4=%5 addresses=%6 top=%7")
                             .arg(countKey)
                             .arg(m_total)
                             .arg(intervalMs)
                             .arg(reasonsKey, lanStrangerTallyJoinWithin(reasons, kLanStrangerTallyReasonsBytes),
                                  addresses, lanStrangerTallyJoinWithin(top, kLanStrangerTallyTopBytes))
        + claimedText();
    m_total = 0;
    m_reasons.clear();
    m_addresses.clear();
    m_fromOtherAddresses = 0;
    m_claims.clear();
    m_claimsOfOtherIds = 0;
    return line;
}
