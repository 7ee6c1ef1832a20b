#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QtGlobal>

// The incoming connections that ended before their peer proved anything
// (no secret, no pairing), or what they did, counted instead of logged one
// by one: once per
// interval they are summed up in a single diagnostic line with the reasons
// and the busiest source addresses, so a flood of strangers neither writes
// a line per connection nor rotates earlier diagnostics away. What one
// interval keeps is bounded, however many addresses the strangers use.
class LanStrangerTally
{
public:
    // Distinct addresses remembered per interval; the connections from any
    // further address are counted together.
    static constexpr int MaxAddresses = 256;
    // Addresses named in the line, the busiest first.
    static constexpr int NamedAddresses = 8;

    void note(const QString &address, const QString &reason);
    bool isEmpty() const { return m_total == 0; }
    qint64 total() const { return m_total; }
    // The line that sums up what was noted since the last one
    // ("[LAN] strangers ended=... intervalMs=... reasons=... addresses=...
    // top=..."), and a fresh count; empty when nothing was noted.
    QString takeSummary(qint64 intervalMs);
    // The same figures under other names ("<countKey>=... intervalMs=...
    // <reasonsKey>=... addresses=... top=..."), and a fresh count.
    QString takeCounts(const QString &countKey, const QString &reasonsKey, qint64 intervalMs);

private:
    qint64 m_total = 0;
    QMap<QString, qint64> m_reasons;
    QHash<QString, qint64> m_addresses;
    qint64 m_fromOtherAddresses = 0;
};
