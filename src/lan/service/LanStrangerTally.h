#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QtGlobal>

// The incoming connections that ended before their peer proved anything
// (no secret, no pairing), or what they did, counted instead of logged one
// by one: once per interval they are summed up in a single line with the
// reasons, the busiest source addresses and, for events under a paired
// PC's id, who was claimed how often from how many addresses. So a flood
// of strangers neither writes a line per connection nor rotates earlier
// entries away. What one interval keeps is bounded however many addresses
// and ids the strangers use, and so is the line's length.
class LanStrangerTally
{
public:
    // Distinct addresses remembered per interval (overall, and per claimed
    // id); the connections from any further address are counted together.
    static constexpr int MaxAddresses = 256;
    // Addresses named in the line, the busiest first, as many as fit.
    static constexpr int NamedAddresses = 8;
    // Distinct reasons and claimed ids kept per interval; further ones are
    // counted together.
    static constexpr int MaxReasons = 16;
    static constexpr int MaxClaimedIds = 16;
    // How much of a claimed id the line keeps.
    static constexpr int ClaimedIdChars = 80;
    // The longest text takeCounts returns, in UTF-8 bytes as a log file
    // writes it (escaped).
    static constexpr int MaxCountsBytes = 1344;

    void note(const QString &address, const QString &reason);
    // An event of a connection that claimed the paired PC's id `claimedId`.
    void noteClaim(const QString &claimedId, const QString &address, const QString &reason);
    bool isEmpty() const { return m_total == 0; }
    qint64 total() const { return m_total; }
    // The line that sums up what was noted since the last one
    // ("[LAN] strangers ended=... intervalMs=... reasons=... addresses=...
    // top=..."), and a fresh count; empty when nothing was noted.
    QString takeSummary(qint64 intervalMs);
    // The same figures under other names ("<countKey>=... intervalMs=...
    // <reasonsKey>=... addresses=... top=..." and, when ids were claimed,
    // " claimed=<id>:<events> from <n> addresses,..."), and a fresh count.
    QString takeCounts(const QString &countKey, const QString &reasonsKey, qint64 intervalMs);

private:
    struct Claim
    {
        qint64 events = 0;
        QSet<QString> addresses;
        bool moreAddresses = false; // from more than MaxAddresses
    };
    QString claimedText() const;

    qint64 m_total = 0;
    QMap<QString, qint64> m_reasons;
    QHash<QString, qint64> m_addresses;
    qint64 m_fromOtherAddresses = 0;
    QHash<QString, Claim> m_claims;
    qint64 m_claimsOfOtherIds = 0;
};
