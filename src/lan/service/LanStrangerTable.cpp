#include "lan/service/LanStrangerTable.h"

#include "lan/protocol/LanConnection.h"
#include "lan/session/LanSession.h"

#include <QPair>
#include <QSet>

#include <algorithm>

namespace {
bool lanStrangerTableProved(const LanSession *session)
{
    return session && session->connection() && session->connection()->hasSessionKeys();
}
} // namespace

LanStrangerTable::LanStrangerTable(int maxConnections, int maxPerAddress)
    : m_maxConnections(std::max(1, maxConnections))
    , m_maxPerAddress(std::max(1, maxPerAddress))
{
}

void LanStrangerTable::prune(qint64 nowMs)
{
    m_entries.removeIf([this, nowMs](const Entry &entry) {
        const LanSession *session = entry.session.data();
        if (lanStrangerTableProved(session)) {
            noteProven(entry.address, nowMs);
            return true;
        }
        if (!session || session->isFinished())
            return true;
        const LanConnection *connection = session->connection();
        return !connection || connection->isClosing();
    });
}

int LanStrangerTable::count(qint64 nowMs)
{
    prune(nowMs);
    return int(m_entries.size());
}

void LanStrangerTable::noteProven(const QString &address, qint64 nowMs)
{
    if (address.isEmpty())
        return;
    m_knownAddresses.insert(address, nowMs);
    if (m_knownAddresses.size() <= MaxKnownAddresses)
        return;
    // The table stays small: the address proved longest ago goes.
    auto oldest = m_knownAddresses.begin();
    for (auto it = m_knownAddresses.begin(); it != m_knownAddresses.end(); ++it) {
        if (it.value() < oldest.value())
            oldest = it;
    }
    m_knownAddresses.erase(oldest);
}

bool LanStrangerTable::isKnownAddress(const QString &address, qint64 nowMs) const
{
    const auto it = m_knownAddresses.constFind(address);
    return it != m_knownAddresses.constEnd() && nowMs - it.value() <= KnownAddressMs;
}

LanStrangerTable::Standing LanStrangerTable::standingOf(const LanSession *session, const QString &address,
                                                        qint64 nowMs) const
{
    if (session->pairingState() != LanPairingState::Idle)
        return Standing::Pairing;
    const bool known = isKnownAddress(address, nowMs);
    if (session->isAwaitingClientProof())
        return known ? Standing::ProvingFromKnownAddress : Standing::Proving;
    if (session->hasGreeted())
        return known ? Standing::GreetedFromKnownAddress : Standing::Greeted;
    return known ? Standing::SilentFromKnownAddress : Standing::Silent;
}

int LanStrangerTable::leastIndex(const std::function<bool(const Entry &)> &matches, qint64 nowMs) const
{
    int least = -1;
    Standing leastStanding = Standing::Pairing;
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        if (!entry.session || !matches(entry))
            continue;
        const Standing standing = standingOf(entry.session, entry.address, nowMs);
        if (least < 0 || int(standing) < int(leastStanding)) {
            least = i;
            leastStanding = standing;
            if (standing == Standing::Silent)
                break; // the oldest of the least possible standing
        }
    }
    return least;
}

void LanStrangerTable::makeRoom(const std::function<bool(const Entry &)> &matches, int limit, const QString &reason,
                                qint64 nowMs, const Drop &drop)
{
    QSet<const LanSession *> read;
    for (;;) {
        prune(nowMs);
        const auto matching = std::count_if(m_entries.cbegin(), m_entries.cend(), matches);
        if (matching < limit)
            return;
        const int index = leastIndex(matches, nowMs);
        if (index < 0)
            return;
        const QPointer<LanSession> victim = m_entries.at(index).session;
        const Standing standing = standingOf(victim, m_entries.at(index).address, nowMs);
        // A greeting that already waits in the socket is read before its
        // connection is judged silent (which may end or promote it).
        const bool silent = standing == Standing::Silent || standing == Standing::SilentFromKnownAddress;
        if (silent && read.size() < ReadsBeforeDropping && !read.contains(victim)
            && victim->connection()) {
            read.insert(victim);
            if (victim->connection()->takeInWaitingBytes())
                continue;
        }
        m_entries.removeAt(index);
        if (victim)
            drop(victim, reason);
    }
}

void LanStrangerTable::admit(LanSession *session, qint64 nowMs, const Drop &drop)
{
    if (!session)
        return;
    const QString address = session->remoteAddressText();
    makeRoom([&address](const Entry &entry) { return entry.address == address; }, m_maxPerAddress,
             QStringLiteral("per-address-limit"), nowMs, drop);
    makeRoom([](const Entry &) { return true; }, m_maxConnections, QStringLiteral("connection-limit"), nowMs, drop);
    m_entries.append(Entry { session, address, nowMs });
}

void LanStrangerTable::dropOverdue(qint64 deadlineMs, qint64 nowMs, const Drop &drop)
{
    prune(nowMs);
    QList<QPair<QPointer<LanSession>, bool>> late; // the session, whether it greeted
    m_entries.removeIf([&](const Entry &entry) {
        if (nowMs - entry.admittedMs < deadlineMs || entry.session->isPairingPastPrompt())
            return false;
        late.append({ entry.session, entry.session->hasGreeted() });
        return true;
    });
    for (const auto &[session, greeted] : std::as_const(late)) {
        if (session)
            drop(session, greeted ? QStringLiteral("proof-deadline") : QStringLiteral("hello-deadline"));
    }
}
