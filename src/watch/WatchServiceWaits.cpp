// What the folder watch's recordings wait for: named on request, and in the
// log for one that has waited long, so that a recording the watch knows of
// is filed or the log says why not.

#include "watch/WatchService.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchProfile.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchServiceInternal.h"

#include <QDebug>
#include <QSet>
#include <QStringList>

namespace {

// A recording that waited this long is named in the log with what it waits
// for, and again whenever that changes.
constexpr qint64 LongWaitMs = 60000;
// At most this many such lines a look, the longest waits first in no order.
constexpr int LongWaitLinesPerLook = 5;

} // namespace

QString WatchService::waitReason(const QString &path) const
{
    const WatchCandidate *c = m_candidateStore.find(path);
    if (!c)
        return QStringLiteral("unknown to the watch: not heard of and not listed by a scan yet");
    const WatchProfile profile = WatchServiceInternal::profiles()->profileById(c->profileId);
    const QString state = watchCandidateStateId(c->state);
    if (profile.id.isEmpty())
        return QStringLiteral("%1, of no profile").arg(state);
    if (!profile.enabled)
        return QStringLiteral("%1, its profile is switched off").arg(state);
    QStringList why;
    switch (c->state) {
    case WatchCandidateState::Candidate:
    case WatchCandidateState::Recording:
    case WatchCandidateState::WaitingStable:
        why << QStringLiteral("waits until it is still: %1 of %2 samples alike, size %3, last change %4 ms ago")
                   .arg(QString::number(c->stableHits), QString::number(profile.stableSampleCount),
                        QString::number(c->size), QString::number(nowMs() - c->lastChangeMs));
        if (m_samplesOnShare.contains(c->path))
            why << QStringLiteral("a sample on its share is under way");
        break;
    case WatchCandidateState::Ready: {
        TransferExecutionManager *manager = TransferExecutionManager::instance();
        if (WatchServiceInternal::profiles()->isPaused())
            why << QStringLiteral("the watch is paused");
        if (!m_executingPaths.isEmpty())
            why << QStringLiteral("a filing job of profile %1 is under way%2")
                       .arg(m_executingProfileId,
                            m_finishingJob ? QStringLiteral(", its end waits for the looks at its files on a share")
                                           : QString());
        if (m_heldProfileIds.contains(profile.id))
            why << QStringLiteral("held after a scan that included existing files, until confirmed");
        if (manager->isRunning() || manager->isPlanning())
            why << QStringLiteral("another transfer is under way");
        if (m_queueRunner && m_queueRunner->isRunning())
            why << QStringLiteral("the reservation queue runs");
        // Held behind one call of a share that answers others is not a
        // share that does not answer: the log says which.
        if (const QString gone = shareGoneFolder(profile); !gone.isEmpty())
            why << QStringLiteral("its folder's share is not mounted there now: %1").arg(gone);
        else if (folderNotAnswering(profile))
            why << (m_heldBehindCallIds.contains(profile.id)
                        ? QStringLiteral("a call to its folder's share has not returned: %1")
                        : QStringLiteral("its folder does not answer: %1"))
                       .arg(m_waitingProfileIds.value(profile.id, profile.watchFolder));
        if (sampleMayReady(profile.id))
            why << QStringLiteral("a sample on its share may make another of its recordings ready");
        if (!profile.isConfigured())
            why << QStringLiteral("its profile is not set up");
        if (why.isEmpty())
            why << QStringLiteral("ready, its turn comes at the next tick");
        break;
    }
    case WatchCandidateState::Planning:
    case WatchCandidateState::Transferring:
        why << QStringLiteral("in a filing job");
        break;
    default:
        why << QStringLiteral("no longer waits");
        break;
    }
    if (!c->lastError.isEmpty())
        why << QStringLiteral("last message: %1").arg(c->lastError);
    return QStringLiteral("%1: %2").arg(state, why.join(QStringLiteral("; ")));
}

void WatchService::noteLongWaits()
{
    const qint64 now = nowMs();
    if (now - m_longWaitsLookedAtMs < 10000 && m_longWaitsLookedAtMs != 0)
        return;
    m_longWaitsLookedAtMs = now;
    QSet<QString> open;
    int lines = 0;
    for (const WatchCandidate &c : m_candidateStore.all()) {
        if (c.state != WatchCandidateState::Candidate && c.state != WatchCandidateState::WaitingStable
            && c.state != WatchCandidateState::Ready)
            continue;
        open.insert(c.path);
        // A recording still being written waits rightly: only one whose last
        // change is long past, or one ready for long, is named.
        const qint64 since = c.state == WatchCandidateState::Ready ? m_readySinceMs.value(c.path, now) : c.lastChangeMs;
        if (c.state == WatchCandidateState::Ready && !m_readySinceMs.contains(c.path))
            m_readySinceMs.insert(c.path, now);
        if (now - since < LongWaitMs || lines >= LongWaitLinesPerLook)
            continue;
        const QString reason = waitReason(c.path);
        // The reason without its figures decides whether it changed.
        const QString kind = reason.section(QLatin1Char(':'), 0, 1);
        if (m_longWaitLogged.value(c.path) == kind)
            continue;
        m_longWaitLogged.insert(c.path, kind);
        ++lines;
        qInfo().noquote() << QStringLiteral("[WATCH] a recording has waited %1 s: %2 (%3)")
                                 .arg(QString::number((now - since) / 1000), c.path, reason);
    }
    for (auto it = m_readySinceMs.begin(); it != m_readySinceMs.end();) {
        const WatchCandidate *c = m_candidateStore.find(it.key());
        if (c && c->state == WatchCandidateState::Ready)
            ++it;
        else
            it = m_readySinceMs.erase(it);
    }
    for (auto it = m_longWaitLogged.begin(); it != m_longWaitLogged.end();) {
        if (open.contains(it.key()))
            ++it;
        else
            it = m_longWaitLogged.erase(it);
    }
}
