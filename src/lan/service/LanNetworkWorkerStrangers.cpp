// The LAN worker's side of the connections whose peer has proved nothing
// yet: admitting them within their bounds, the stranger deadline, and the
// summary line that counts their ends instead of a line each.

#include "lan/service/LanNetworkWorker.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanSecurityLog.h"
#include "lan/service/LanStrangerTable.h"
#include "lan/session/LanSession.h"
#include "platform/HeapRelease.h"

#include <QTimer>

#include <atomic>

namespace {
constexpr int kLanNetworkWorkerDefaultStrangerSummaryMs = 10000;
std::atomic<int> g_lanNetworkWorkerStrangerSummaryMs{kLanNetworkWorkerDefaultStrangerSummaryMs};
std::atomic<int> g_lanNetworkWorkerStrangerDeadlineMs{LanNetworkWorker::StrangerDeadlineMs};
// An hour of summary intervals, each with all strangers may write to
// security.log, stays within the 1 MiB that one rotated file holds.
static_assert(3600000 / kLanNetworkWorkerDefaultStrangerSummaryMs * LanNetworkWorker::StrangerSecurityBytesPerInterval
                  <= 1024 * 1024,
              "strangers' security.log budget per hour");
// How often connections that proved nothing are checked for their
// deadline: one timer for all of them, none per connection.
constexpr int kLanNetworkWorkerStrangerSweepMs = 1000;
// Strangers in one summary interval from which the freed heap is handed back.
constexpr qint64 kLanNetworkWorkerHeapReleaseStrangers = 256;
// How much of a stranger's own words (its name, the id it claims) a log
// line keeps.
constexpr int kLanNetworkWorkerStrangerTextChars = 80;
} // namespace

int LanNetworkWorker::strangerSummaryIntervalMs()
{
    return g_lanNetworkWorkerStrangerSummaryMs.load();
}

void LanNetworkWorker::setStrangerSummaryIntervalMsForTesting(int ms)
{
    g_lanNetworkWorkerStrangerSummaryMs.store(ms > 0 ? ms : kLanNetworkWorkerDefaultStrangerSummaryMs);
}

int LanNetworkWorker::strangerDeadlineMs()
{
    return g_lanNetworkWorkerStrangerDeadlineMs.load();
}

void LanNetworkWorker::setStrangerDeadlineMsForTesting(int ms)
{
    g_lanNetworkWorkerStrangerDeadlineMs.store(ms > 0 ? ms : StrangerDeadlineMs);
}

int LanNetworkWorker::unauthenticatedCount()
{
    return m_strangers->count(LanClock::nowMs());
}

void LanNetworkWorker::dropUnauthenticated(LanSession *session, const QString &why)
{
    LanConnection *connection = session ? session->connection() : nullptr;
    if (!connection)
        return;
    // Its end is counted with this reason (noteStrangerEnded), not logged.
    m_strangerDropReasons.insert(session->connectionId(), why);
    // An abort, not a graceful close: nothing of a stranger's link is kept
    // waiting for a flush.
    connection->close(QStringLiteral("接続が切断されました。"), LanProtocol::Abort,
                      QStringLiteral("LanNetworkWorker::%1").arg(why));
    m_strangerDropReasons.remove(session->connectionId());
}

void LanNetworkWorker::admitIncoming(LanSession *session)
{
    m_strangerAddresses.insert(session->connectionId(), session->remoteAddressText());
    const auto drop = [this](LanSession *victim, const QString &why) { dropUnauthenticated(victim, why); };
    m_strangers->admit(session, LanClock::nowMs(), drop);
    if (!m_strangerSweepTimer) {
        m_strangerSweepTimer = new QTimer(this);
        m_strangerSweepTimer->setInterval(kLanNetworkWorkerStrangerSweepMs);
        connect(m_strangerSweepTimer, &QTimer::timeout, this, &LanNetworkWorker::sweepUnauthenticated);
    }
    if (!m_strangerSweepTimer->isActive())
        m_strangerSweepTimer->start();
}

void LanNetworkWorker::sweepUnauthenticated()
{
    const auto drop = [this](LanSession *victim, const QString &why) { dropUnauthenticated(victim, why); };
    m_strangers->dropOverdue(strangerDeadlineMs(), LanClock::nowMs(), drop);
    if (m_strangers->count(LanClock::nowMs()) > 0)
        return;
    m_strangerSweepTimer->stop();
    // The strangers are gone: what a flood of them left in the allocator
    // goes back to the system now rather than with the next summary.
    if (m_strangerFloodSeen && m_strangersSinceHeapRelease > 0)
        releaseStrangerHeap();
}

void LanNetworkWorker::releaseStrangerHeap()
{
    releaseFreedHeapMemory();
    m_strangersSinceHeapRelease = 0;
}

void LanNetworkWorker::noteStrangerEnded(LanSession *session)
{
    // The address as it was when the connection came in: an aborted
    // socket no longer knows its peer.
    m_strangerTally.note(m_strangerAddresses.value(session->connectionId()),
                         m_strangerDropReasons.value(session->connectionId()));
    ++m_strangersSinceHeapRelease;
    armStrangerSummary();
}

void LanNetworkWorker::armStrangerSummary()
{
    if (!m_strangerSummaryTimer) {
        m_strangerSummaryTimer = new QTimer(this);
        m_strangerSummaryTimer->setSingleShot(true);
        // Never early: the budget of lines is per interval.
        m_strangerSummaryTimer->setTimerType(Qt::PreciseTimer);
        connect(m_strangerSummaryTimer, &QTimer::timeout, this, &LanNetworkWorker::writeStrangerSummary);
    }
    // One line per interval: the first thing counted opens it.
    if (!m_strangerSummaryTimer->isActive())
        m_strangerSummaryTimer->start(strangerSummaryIntervalMs());
}

void LanNetworkWorker::noteSecurityEvent(LanSession *session, const QString &eventName, const QString &detail)
{
    if (!session->isUnprovenStranger()) {
        emit securityEvent(eventName, detail);
        return;
    }
    // Nothing a connection that proved nothing did reaches the user's log.
    const auto known = m_strangerAddresses.constFind(session->connectionId());
    const QString address = known != m_strangerAddresses.cend() ? known.value() : session->remoteAddressText();
    // The interval whose budget and count this event goes to.
    armStrangerSummary();
    if (session->claimedPairedId()) {
        // A claim on a paired PC's id gets a line of its own in
        // security.log while the interval's budget lasts (a few per id and
        // overall); the peer's words in it are cut short. Beyond that it is
        // counted under the claimed id like the rest, so a flood of wrong
        // proofs from ever new addresses cannot push out what was written
        // before it.
        const QString claimedId = session->remoteDevice().deviceId.left(kLanNetworkWorkerStrangerTextChars);
        const QString line = QStringLiteral("%1 id=%2 address=%3")
                                 .arg(detail.left(kLanNetworkWorkerStrangerTextChars), claimedId, address);
        if (m_claimLineBudget.take(claimedId, LanSecurityLog::appendedBytes(eventName, line)))
            emit securityLogLine(eventName, line);
        else
            m_strangerSecurityTally.noteClaim(claimedId, address, eventName);
        return;
    }
    // Anything else is counted for the interval's line.
    m_strangerSecurityTally.note(address, eventName);
}

void LanNetworkWorker::writeStrangerSummary()
{
    if (m_strangerSummaryTimer)
        m_strangerSummaryTimer->stop();
    const QString line = m_strangerTally.takeSummary(strangerSummaryIntervalMs());
    if (!line.isEmpty())
        log(line);
    const QString events = m_strangerSecurityTally.takeCounts(QStringLiteral("count"), QStringLiteral("events"),
                                                              strangerSummaryIntervalMs());
    if (!events.isEmpty())
        emit securityLogLine(QStringLiteral("Strangers"), events);
    m_claimLineBudget.reset();
    // What a flood of short-lived connections left in the allocator goes
    // back to the system: once per interval while strangers press, and
    // once more after them (here or when the last of them is gone).
    const bool flooding = m_strangersSinceHeapRelease >= kLanNetworkWorkerHeapReleaseStrangers;
    if (flooding || (m_strangerFloodSeen && m_strangersSinceHeapRelease > 0))
        releaseStrangerHeap();
    m_strangerFloodSeen = flooding;
}
