// The scans of WatchService: requests queued per profile, the walks on the
// scan thread and what their files add to the candidates, and the scan status.

#include "watch/WatchService.h"

#include "marquee/PelmoraNotificationRouter.h"
#include "platform/OwnerThreadRelay.h"
#include "platform/ShareCallGuard.h"
#include "platform/ShareMountMemory.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchPathSafety.h"
#include "watch/WatchScanWorker.h"
#include "watch/WatchServiceInternal.h"
#include "watch/WatchVanishedEntries.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace {

// A scan that read nothing for this long, on a share the guard counts as
// hung, waits for that share.
constexpr qint64 ScanHungShareSilentMs = 2000;
// A scan that read nothing for this long while other profiles' scans wait
// is handed its own thread, so that a slow or stopped share holds up no
// other folder; it is not taken for waiting for its folder for that.
constexpr qint64 ScanHandOffMs = 2000;
// A scan counts as held by its own call only once another call to its share
// returned at least this long after the scan's last one (the scan's own
// calls tell the share answers too, at the same moment).
constexpr qint64 OthersAnsweredAfterMs = 1000;

WatchScanKind mergedKind(WatchScanKind a, WatchScanKind b)
{
    if (a == WatchScanKind::IncludeExisting || b == WatchScanKind::IncludeExisting)
        return WatchScanKind::IncludeExisting;
    if (a == WatchScanKind::Startup || b == WatchScanKind::Startup)
        return WatchScanKind::Startup;
    return WatchScanKind::Normal;
}

} // namespace

void WatchService::requestScan(const WatchProfile &profile, WatchScanKind kind)
{
    if (profile.id.isEmpty())
        return;
    if (m_startupScanPending.contains(profile.id))
        kind = kind == WatchScanKind::IncludeExisting ? WatchScanKind::IncludeExisting : WatchScanKind::Startup;
    if (m_pendingScanKinds.contains(profile.id))
        kind = mergedKind(kind, m_pendingScanKinds.value(profile.id));
    if (!m_pendingScans.contains(profile.id))
        m_pendingOrder.append(profile.id);
    m_pendingScans.insert(profile.id, profile);
    m_pendingScanKinds.insert(profile.id, kind);
    kickScanWorker();
    emit scanStatusChanged();
}

void WatchService::kickScanWorker()
{
    // Scans asked for while the state is read wait: their results go into
    // the store that is being replaced.
    if (m_stateBeingRead || m_scanInFlight || m_pendingScans.isEmpty())
        return;
    // Oldest request first, so no profile waits behind others for ever.
    QString id;
    for (const QString &queued : std::as_const(m_pendingOrder)) {
        if (!scanHeld(queued)) {
            id = queued;
            break;
        }
    }
    if (id.isEmpty())
        return;
    m_pendingOrder.removeOne(id);
    const WatchProfile profile = m_pendingScans.take(id);
    const WatchScanKind kind = m_pendingScanKinds.take(id);
    const quint64 jobId = ++m_scanJobCounter;
    m_latestScanJob.insert(id, jobId);
    m_scanInFlight = true;
    m_currentScanJobId = jobId;
    m_currentScanProfileId = id;
    m_currentScanFolder = WatchPathRules::absoluteText(profile.watchFolder);
    m_currentScanKind = kind;
    m_currentScanFound = 0;
    m_currentScanFirstRun = m_firstRunPending;
    m_scanHeartbeat->store(WatchScanWorker::heartbeatNowMs(), std::memory_order_relaxed);
    m_scanWatchdog->start();
    QMetaObject::invokeMethod(m_scanWorker, "scan", Qt::QueuedConnection, Q_ARG(quint64, jobId),
                              Q_ARG(WatchProfile, profile), Q_ARG(WatchScanKind, kind));
    emit scanStatusChanged();
}

bool WatchService::scanWaits(qint64 silentMs, const QString &folder)
{
    // A share answering every call slowly, or serving other calls before
    // the scan's, is read slowly: a scan waits for its folder on a share
    // only when it read nothing for ScanStallMs and no other call to that
    // share returned meanwhile either, or when the guard already counts the
    // share as not answering and the scan has read nothing for a while.
    if (ShareCallGuard::shareOf(folder).isEmpty())
        return silentMs >= ScanStallMs;
    return (silentMs >= ScanStallMs && ShareCallGuard::silentMs(folder) >= ScanStallMs)
           || (silentMs >= ScanHungShareSilentMs && !ShareCallGuard::answers(folder));
}

bool WatchService::leftScanWaits(const LeftScan &left) const
{
    return scanWaits(WatchScanWorker::heartbeatNowMs() - left.heartbeat->load(std::memory_order_relaxed),
                     left.folder);
}

void WatchService::onScanWatchdog()
{
    if (!m_scanInFlight) {
        // Left scans are watched on until they answer: the one that reads
        // nothing for long enough makes its profile wait for its folder.
        noteFolderAnswers();
        if (m_leftScans.isEmpty())
            m_scanWatchdog->stop();
        return;
    }
    const qint64 silentMs = WatchScanWorker::heartbeatNowMs() - m_scanHeartbeat->load(std::memory_order_relaxed);
    // A rescan on a share is not waited for by a folder elsewhere (on
    // another share, or local): each share serves its own calls, so a slow
    // one's rescan reads beside the others' instead of before them. (The
    // scans at start end the first run together, and keep their order.)
    const QString share =
        m_currentScanKind == WatchScanKind::Normal ? ShareCallGuard::shareOf(m_currentScanFolder) : QString();
    bool othersWait = false;
    bool elsewhereWaits = false;
    for (const QString &queued : std::as_const(m_pendingOrder)) {
        if (queued == m_currentScanProfileId || scanHeld(queued))
            continue;
        othersWait = true;
        elsewhereWaits = elsewhereWaits
                         || (!share.isEmpty()
                             && ShareCallGuard::shareOf(WatchPathRules::absoluteText(
                                    m_pendingScans.value(queued).watchFolder))
                                    != share);
    }
    // A preview runs on the scan thread after the scan: a thread left with
    // it queued would never run it, so it is left only when it waits.
    const bool handOff = (silentMs >= ScanHandOffMs || elsewhereWaits) && othersWait && !m_previewRunning;
    if (!handOff && !scanWaits(silentMs, m_currentScanFolder)) {
        noteFolderAnswers();
        return;
    }
    // The scan waits in a call (a slow share's, or one that cannot be
    // cancelled on a share whose server or daemon does not answer). It is
    // left to end on its thread, which ends with it; its answer is used
    // when it comes. The other profiles go on on a new thread, and a
    // profile waiting at start no longer holds up the first run's end.
    const QString profileId = m_currentScanProfileId;
    // From now on the watch counts as begun for this folder too: what is
    // written there meanwhile is filed, though this scan still lists it.
    const qint64 baselineUntilMs = m_startupScanPending.contains(profileId) ? QDateTime::currentMSecsSinceEpoch()
                                                                            : std::numeric_limits<qint64>::max();
    m_leftScans.insert(m_currentScanJobId,
                       LeftScan{profileId, m_currentScanFirstRun, m_scanHeartbeat, m_currentScanFolder,
                                m_scanWorker->cancelFlag(), m_currentScanKind, baselineUntilMs});
    QThread *thread = m_scanThread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->quit();
    startScanThread();
    m_scanInFlight = false;
    m_currentScanProfileId.clear();
    m_currentScanFolder.clear();
    if (m_startupScanPending.contains(profileId))
        endStartupWait(profileId);
    noteFolderAnswers();
    kickScanWorker();
    emit scanStatusChanged();
}

bool WatchService::scanHeld(const QString &profileId) const
{
    // A profile whose last scan still waits for its folder is asked again
    // once that scan has answered; a rescan on a job's share once the job
    // ended.
    return hasLeftScan(profileId)
           || (m_pendingScanKinds.value(profileId) == WatchScanKind::Normal
               && scanWaitsForJob(m_pendingScans.value(profileId)));
}

bool WatchService::hasLeftScan(const QString &profileId) const
{
    for (const LeftScan &left : m_leftScans) {
        if (left.profileId == profileId)
            return true;
    }
    return false;
}

bool WatchService::scanUnderWay(const QString &profileId) const
{
    return (m_scanInFlight && m_currentScanProfileId == profileId) || m_pendingScans.contains(profileId)
           || hasLeftScan(profileId);
}

bool WatchService::leftScanWaitsForFolder(const QString &profileId) const
{
    for (const LeftScan &left : m_leftScans) {
        if (left.profileId == profileId && leftScanWaits(left))
            return true;
    }
    return false;
}

bool WatchService::scanHeldByItsCall(const QString &profileId) const
{
    // A server that never answers the requests on one file while it
    // answers the others (its storage hangs there) keeps the share
    // answering, so a scan caught in such a call never counts as waiting
    // for a silent folder; yet the profile's scans wait behind it for as
    // long as the call does not return. Judged by the scan's own calls, as
    // the guard judges a call on the share's own thread, once another call
    // to the share returned after the scan's last one: a share silent as a
    // whole is told as such, when the scan waits for its folder.
    const qint64 now = WatchScanWorker::heartbeatNowMs();
    const auto held = [now](const std::shared_ptr<std::atomic<qint64>> &heartbeat, const QString &folder) {
        const qint64 stalledMs = now - heartbeat->load(std::memory_order_relaxed);
        return stalledMs >= ShareCallGuard::hungAfterMs() && !ShareCallGuard::shareOf(folder).isEmpty()
               && ShareCallGuard::silentMs(folder) + OthersAnsweredAfterMs <= stalledMs;
    };
    if (m_scanInFlight && m_currentScanProfileId == profileId && held(m_scanHeartbeat, m_currentScanFolder))
        return true;
    for (const LeftScan &left : m_leftScans) {
        if (left.profileId == profileId && held(left.heartbeat, left.folder))
            return true;
    }
    return false;
}

void WatchService::noteFolderAnswers()
{
    // Once each way for every stop of a folder: a profile counts as waiting
    // while a scan of it is left waiting or the guard counts the share of
    // its watch folder or its destination as hung, which only a call that
    // has not returned for a long while makes it.
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    QSet<QString> seen;
    bool changed = false;
    for (const WatchProfile &p : list) {
        seen.insert(p.id);
        const bool waiting = p.enabled && folderNotAnswering(p);
        // The folder that does not answer is named: the watch folder when
        // it is the one, otherwise the destination.
        // A folder whose share is not mounted now answers, but is not the
        // share: told as such.
        const QString goneFolder = waiting ? shareGoneFolder(p) : QString();
        const bool watchWaits = waiting
                                && (leftScanWaitsForFolder(p.id)
                                    || !ShareCallGuard::answers(WatchPathRules::absoluteText(p.watchFolder)));
        const bool destinationWaits =
            waiting && !ShareCallGuard::answers(WatchPathRules::absoluteText(p.destinationFolder));
        // The share answers other calls, but one on its thread has made no
        // progress for the limit: what the profile asks of it waits behind
        // that call. Said only while another call to that share did return
        // within the limit; a share none of whose calls returned for that
        // long does not answer, whatever waits on it.
        const bool watchHeld = waiting && !watchWaits && !destinationWaits
                               && (scanHeldByItsCall(p.id)
                                   || !ShareCallGuard::queueAnswers(WatchPathRules::absoluteText(p.watchFolder)));
        const QString heldFolder = watchHeld ? p.watchFolder : p.destinationFolder;
        const bool heldBehindCall = waiting && !watchWaits && !destinationWaits && goneFolder.isEmpty()
                                    && othersReturned(WatchPathRules::absoluteText(heldFolder));
        // One held behind a call whose share then went silent as a whole
        // is told so.
        const bool nowSilent = waiting && !heldBehindCall && m_heldBehindCallIds.remove(p.id);
        const bool nowGone = waiting && !goneFolder.isEmpty() && !m_shareGoneProfileIds.contains(p.id);
        if (waiting == m_waitingProfileIds.contains(p.id) && !nowSilent && !nowGone)
            continue;
        changed = true;
        if (waiting && !goneFolder.isEmpty()) {
            m_waitingProfileIds.insert(p.id, goneFolder);
            m_shareGoneProfileIds.insert(p.id);
            m_heldBehindCallIds.remove(p.id);
            qWarning().noquote()
                << QStringLiteral("[WATCH] the share of a profile's folder is not mounted there now (its mount point is "
                                  "a bare folder or holds another file system); the profile waits for it and writes "
                                  "nothing there: profile \"%1\", folder %2")
                       .arg(p.name, goneFolder);
            continue;
        }
        const bool gone = m_shareGoneProfileIds.remove(p.id);
        if (waiting) {
            if (heldBehindCall) {
                const QString folder = heldFolder;
                m_waitingProfileIds.insert(p.id, folder);
                m_heldBehindCallIds.insert(p.id);
                qWarning().noquote()
                    << QStringLiteral("[WATCH] a call to the share of a profile's folder has not returned for %1 s, "
                                      "though the share answers others; the profile waits for it: profile \"%2\", "
                                      "folder %3")
                           .arg(QString::number(ShareCallGuard::hungAfterMs() / 1000), p.name, folder);
                continue;
            }
            const QString folder = watchWaits ? p.watchFolder : destinationWaits ? p.destinationFolder : heldFolder;
            m_waitingProfileIds.insert(p.id, folder);
            qWarning().noquote()
                << QStringLiteral("[WATCH] the watch folder of a profile does not answer; its scan waits for it: "
                                  "profile \"%1\", folder %2")
                       .arg(p.name, folder);
        } else {
            const QString folder = m_waitingProfileIds.take(p.id);
            if (gone)
                qInfo().noquote() << QStringLiteral("[WATCH] the share of a profile's folder is mounted again: "
                                                    "profile \"%1\", folder %2")
                                         .arg(p.name, folder);
            else if (m_heldBehindCallIds.remove(p.id))
                qInfo().noquote() << QStringLiteral("[WATCH] the share of a profile's folder takes calls again: "
                                                    "profile \"%1\", folder %2")
                                         .arg(p.name, folder);
            else
                qInfo().noquote() << QStringLiteral("[WATCH] the watch folder of a profile answers again: "
                                                    "profile \"%1\", folder %2")
                                         .arg(p.name, folder);
        }
    }
    // A profile deleted or switched off no longer waits.
    for (auto it = m_waitingProfileIds.begin(); it != m_waitingProfileIds.end();) {
        if (seen.contains(it.key())) {
            ++it;
        } else {
            m_heldBehindCallIds.remove(it.key());
            m_shareGoneProfileIds.remove(it.key());
            it = m_waitingProfileIds.erase(it);
        }
    }
    if (changed)
        emit scanStatusChanged();
}

bool WatchService::othersReturned(const QString &folder)
{
    // A call to the folder's share returned within the limit, on any thread
    // that tells of its calls.
    return !ShareCallGuard::shareOf(folder).isEmpty() && ShareCallGuard::silentMs(folder) < ShareCallGuard::hungAfterMs();
}

bool WatchService::folderNotAnswering(const WatchProfile &profile) const
{
    const QString destination = WatchPathRules::absoluteText(profile.destinationFolder);
    // The search for an interrupted run's partial files on the destination's
    // share holds nothing up once the share has answered it (those files
    // carry that run's id, which no new run writes, and each of the search's
    // calls tells the share answers); before that, a share stopped since the
    // crash would take the profile's job and the queue behind it.
    // A share's queue held by a call of its that never returns holds the
    // profile as a silent share does, though other calls to it return.
    return leftScanWaitsForFolder(profile.id) || scanHeldByItsCall(profile.id) || !shareGoneFolder(profile).isEmpty()
           || !ShareCallGuard::queueAnswers(WatchPathRules::absoluteText(profile.watchFolder))
           || !ShareCallGuard::queueAnswers(destination)
           || StrandedPartialStore::searchWaitsOnShare(ShareCallGuard::shareOf(destination));
}

QString WatchService::shareGoneFolder(const WatchProfile &profile) const
{
    // By the mount table alone: a share unmounted, or another file system
    // mounted in its place, leaves a folder that answers at once.
    for (const QString &folder : {profile.watchFolder, profile.destinationFolder}) {
        if (!folder.trimmed().isEmpty()
            && ShareMountMemory::goneFrom(WatchPathRules::absoluteText(folder)).isGone())
            return folder;
    }
    return QString();
}

void WatchService::onScanProgress(quint64 jobId, const QString &profileId, int found)
{
    if (jobId != m_currentScanJobId || profileId != m_currentScanProfileId)
        return;
    m_currentScanFound = found;
    emit scanStatusChanged();
}

void WatchService::endStartupWait(const QString &profileId)
{
    m_startupScanPending.remove(profileId);
    if (!m_startupScanPending.isEmpty())
        return;
    m_firstRunPending = false;
    persistStateNow();
    if (m_running && !m_tickTimer->isActive())
        m_tickTimer->start();
}

void WatchService::onScanFinished(quint64 jobId, const QString &profileId, WatchScanKind kind,
                                  const QList<WatchScanFile> &files, bool cancelled)
{
    // A scan that was left waiting for its folder answers beside the one in
    // flight now; only the one in flight is the current scan.
    const auto left = m_leftScans.constFind(jobId);
    const bool wasLeft = left != m_leftScans.constEnd();
    const bool firstRun = wasLeft ? left->firstRun : m_currentScanFirstRun;
    const qint64 baselineUntilMs = wasLeft ? left->baselineUntilMs : std::numeric_limits<qint64>::max();
    if (wasLeft) {
        m_leftScans.erase(left);
        noteFolderAnswers();
    } else {
        m_scanInFlight = false;
        if (m_leftScans.isEmpty())
            m_scanWatchdog->stop();
        m_currentScanFound = int(files.size());
    }
    const auto endCurrent = [this, wasLeft] {
        if (!wasLeft) {
            m_currentScanProfileId.clear();
            m_currentScanFolder.clear();
        }
    };
    const auto latest = m_latestScanJob.constFind(profileId);
    const bool stale = latest != m_latestScanJob.constEnd() ? latest.value() != jobId : jobId != 0;
    const bool startupWait = kind == WatchScanKind::Startup || m_startupScanPending.contains(profileId);
    if (m_stateBeingRead) {
        // A scan from before a restart, ending while the state is read again:
        // its files would go into the store being replaced. Asked for again.
        endCurrent();
        const WatchProfile profile = WatchServiceInternal::profiles()->profileById(profileId);
        if (!stale && !cancelled && !profile.id.isEmpty())
            requestScan(profile, kind);
        emit scanStatusChanged();
        return;
    }
    if (stale || cancelled) {
        endCurrent();
        // A dropped Startup result must not leave the baseline waiting for
        // ever: unless a newer request is already queued, ask again.
        if (startupWait && m_startupScanPending.contains(profileId) && !m_pendingScans.contains(profileId)) {
            const WatchProfile profile = WatchServiceInternal::profiles()->profileById(profileId);
            if (!profile.id.isEmpty() && profile.enabled && profile.isConfigured())
                requestScan(profile, WatchScanKind::Startup);
            else
                endStartupWait(profileId);
        }
        kickScanWorker();
        emit scanStatusChanged();
        return;
    }
    const WatchProfile profile = WatchServiceInternal::profiles()->profileById(profileId);
    if (profile.id.isEmpty()) {
        endCurrent();
        if (startupWait)
            endStartupWait(profileId); // gone for good: nothing to wait for
        kickScanWorker();
        emit scanStatusChanged();
        return;
    }
    if (watchDestinationOverlapsWatch(profile.watchFolder, profile.destinationFolder, profile.includeSubfolders)
        && WatchServiceInternal::sameFolders(profile)) {
        m_lastScanMs.insert(profileId, nowMs());
        endCurrent();
        if (startupWait)
            endStartupWait(profileId); // never produces candidates: no baseline to wait for
        kickScanWorker();
        emit scanStatusChanged();
        return;
    }
    QSet<QString> knownBefore;
    for (const WatchScanFile &file : files) {
        if (m_candidateStore.find(file.path))
            knownBefore.insert(file.path);
    }
    // Before the files go into the store: a changed size there starts the
    // recording's run of unchanged samples again.
    sampleFromScan(files, knownBefore);
    const int added = m_candidateStore.applyScannedFiles(profileId, files, kind, firstRun,
                                                         profile.processExistingOnStart, profile.executionMode,
                                                         baselineUntilMs);
    sampleFromScan(files, knownBefore);
    forgetVanishedEntries(profile, files);
    if (startupWait)
        endStartupWait(profileId);
    if (kind == WatchScanKind::IncludeExisting) {
        m_heldProfileIds.insert(profileId);
        notify(WatchServiceInternal::title(), tr("既存ファイルスキャン完了: 候補追加 %1 件。状態ウィンドウで確認してから実行してください。")
                            .arg(added));
        if (!PelmoraNotificationRouter::instance()->shouldSuppressProgressAutoShow())
            emit statusWindowRequested();
    }
    m_lastScanMs.insert(profileId, nowMs());
    endCurrent();
    m_persistTimer->start();
    emit candidatesChanged();
    emit scanStatusChanged();
    kickScanWorker();
}

void WatchService::forgetVanishedEntries(const WatchProfile &profile, const QList<WatchScanFile> &files)
{
    // Only a folder that is there was really listed: a drive that is not
    // mounted proves nothing about the files on it.
    const QString root = watchCanonicalPath(profile.watchFolder);
    if (root.isEmpty())
        return;
    // Every entry below the folder listed, none marked missing: nothing to
    // judge, and the folder (on a share, a place in its queue) is not asked.
    const QStringList unlisted = m_candidateStore.unlistedPathsBelow(root, files);
    if (unlisted.isEmpty() && m_candidateStore.missingPathsBelow(root).isEmpty())
        return;
    const QString share = ShareCallGuard::shareOf(root);
    if (share.isEmpty()) {
        WatchVanishedEntries judge({root});
        if (!judge.folderIsThere(WatchPathRules::keyOfCanonical(root)))
            return;
        applyVanishedEntries(root, judge.goneAfterScan(m_candidateStore, root, files, m_executingPaths));
        return;
    }
    // On a share every look-up waits for the share, one after the other:
    // the folder and each entry are looked up on the share's own thread and
    // the answer comes back here when it is there. The entries asked about
    // are those goneAfterScan would look up (released ones only); what the
    // store holds is judged again when the answer comes. While one such
    // look is under way for the folder, or when the share does not take it
    // now, the entries wait for the next scan, as they are.
    if (m_vanishedJudgedOnShare.contains(root)) {
        // Listed now: whatever the look under way finds for these, they are there.
        for (const WatchScanFile &file : files)
            m_listedWhileJudged.insert(file.path);
        return;
    }
    const QSet<QString> busy(m_executingPaths.begin(), m_executingPaths.end());
    QStringList asked;
    for (const QString &path : unlisted) {
        const WatchCandidate *candidate = m_candidateStore.find(path);
        if (candidate && (watchCandidateStateIsOpen(candidate->state) || busy.contains(path)))
            continue;
        asked.append(path);
    }
    std::shared_ptr<OwnerThreadRelay> relay = m_relay;
    WatchService *self = this;
    const bool posted = ShareCallGuard::post(share, [relay, self, root, share, asked] {
        WatchVanishedEntries judge({root});
        const bool there = judge.folderIsThere(WatchPathRules::keyOfCanonical(root));
        ShareCallGuard::noteAnswer(share);
        QStringList gone;
        if (there) {
            for (const QString &path : asked) {
                if (judge.isGone(path))
                    gone.append(path);
                // Each answer is a sign of life: many entries are not a
                // share that stopped answering.
                ShareCallGuard::noteAnswer(share);
            }
        }
        relay->deliver([self, root, there, gone] { self->onVanishedJudged(root, there, gone); });
    });
    if (posted)
        m_vanishedJudgedOnShare.insert(root);
    else
        qDebug().noquote() << "[WATCH] vanished entries below" << root << "are judged at the next scan: the share"
                           << share << "takes no call now";
}

void WatchService::onVanishedJudged(const QString &root, bool folderThere, const QStringList &gone)
{
    m_vanishedJudgedOnShare.remove(root);
    QSet<QString> listedSince;
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    for (auto it = m_listedWhileJudged.begin(); it != m_listedWhileJudged.end();) {
        if (it->startsWith(prefix)) {
            listedSince.insert(*it);
            it = m_listedWhileJudged.erase(it);
        } else {
            ++it;
        }
    }
    // A state read again meanwhile holds other entries; its own scans judge them.
    if (!folderThere || m_stateBeingRead)
        return;
    // Only entries still released now and not listed by a scan since: one a
    // scan or an event opened again, one being filed or one back again is
    // not judged by a look from before.
    const QSet<QString> busy(m_executingPaths.begin(), m_executingPaths.end());
    QStringList released;
    for (const QString &path : gone) {
        const WatchCandidate *candidate = m_candidateStore.find(path);
        const bool known = candidate || m_candidateStore.hasBaseline(path);
        if (!known || listedSince.contains(path))
            continue;
        if (candidate && (watchCandidateStateIsOpen(candidate->state) || busy.contains(path)))
            continue;
        released.append(path);
    }
    applyVanishedEntries(root, released);
    m_persistTimer->start();
    emit candidatesChanged();
}

void WatchService::applyVanishedEntries(const QString &root, const QStringList &gone)
{
    const qint64 now = nowMs();
    // Back again (or left to the stability pass): no longer missing.
    const QSet<QString> stillMissing(gone.begin(), gone.end());
    const QStringList marked = m_candidateStore.missingPathsBelow(root);
    for (const QString &path : marked) {
        if (!stillMissing.contains(path))
            m_candidateStore.setMissingSince(path, 0);
    }
    for (const QString &path : gone) {
        if (WatchVanishedEntries::leavesNow(&m_candidateStore, path, now, VanishedRetentionMs))
            m_candidateStore.remove(path);
    }
}

void WatchService::cancelCurrentScan()
{
    if (!m_scanInFlight && m_pendingScans.isEmpty())
        return;
    if (!m_currentScanProfileId.isEmpty())
        m_latestScanJob.insert(m_currentScanProfileId, ++m_scanJobCounter);
    m_scanWorker->requestCancel();
    notify(WatchServiceInternal::title(), tr("スキャンのキャンセルを要求しました"));
    emit scanStatusChanged();
}

void WatchService::onDirectoryChanged(const QString &path)
{
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (p.enabled && (watchPathIsUnder(path, p.watchFolder, true) || watchPathsAreSame(path, p.watchFolder)))
            m_dirtyProfileIds.insert(p.id);
    }
    if (!m_dirtyProfileIds.isEmpty())
        m_scanDebounceTimer->start();
}

void WatchService::onShareFolderChanged(const QString &folder)
{
    // By the folder's text, as the watch was set: comparing canonical paths
    // would ask the share on this thread.
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (p.enabled && WatchPathRules::absoluteText(p.watchFolder) == folder)
            m_dirtyProfileIds.insert(p.id);
    }
    if (!m_dirtyProfileIds.isEmpty())
        m_scanDebounceTimer->start();
}

void WatchService::onScanDebounce()
{
    const QSet<QString> dirty = std::exchange(m_dirtyProfileIds, {});
    for (const QString &id : dirty) {
        const WatchProfile p = WatchServiceInternal::profiles()->profileById(id);
        if (p.id.isEmpty() || !p.enabled || !p.isConfigured())
            continue;
        // What a job on the folder's share changes there (the recordings
        // it moves away) is heard too: the folder is read once it ended.
        if (scanWaitsForJob(p))
            m_scanAfterJob.insert(id);
        else
            requestScan(p, WatchScanKind::Normal);
    }
}

QStringList WatchService::sharesOfRunningJob() const
{
    QStringList shares;
    if (m_executingPaths.isEmpty())
        return shares;
    const WatchProfile p = WatchServiceInternal::profiles()->profileById(m_executingProfileId);
    for (const QString &folder : {p.watchFolder, p.destinationFolder}) {
        const QString share = folder.trimmed().isEmpty() ? QString()
                                                         : ShareCallGuard::shareOf(WatchPathRules::absoluteText(folder));
        if (!share.isEmpty() && !shares.contains(share))
            shares.append(share);
    }
    return shares;
}

bool WatchService::scanWaitsForJob(const WatchProfile &profile) const
{
    // A local folder is read beside the job: its calls wait for no share.
    if (m_executingPaths.isEmpty() || profile.watchFolder.trimmed().isEmpty())
        return false;
    const QString share = ShareCallGuard::shareOf(WatchPathRules::absoluteText(profile.watchFolder));
    return !share.isEmpty() && sharesOfRunningJob().contains(share);
}

void WatchService::scanAfterJob()
{
    const QSet<QString> waiting = std::exchange(m_scanAfterJob, {});
    for (const QString &id : waiting) {
        const WatchProfile p = WatchServiceInternal::profiles()->profileById(id);
        if (!p.id.isEmpty() && p.enabled && p.isConfigured())
            requestScan(p, WatchScanKind::Normal);
    }
    // Rescans queued before the job began were held meanwhile.
    kickScanWorker();
}

void WatchService::yieldScanToJob()
{
    // A rescan of a folder on the job's share that reads now would keep the
    // job's calls waiting behind its own: it ends here, and the folder is
    // read again once the job ended. A scan at start is left alone (the
    // baseline waits for it).
    const QStringList jobShares = sharesOfRunningJob();
    const auto onJobShare = [&jobShares](const QString &folder) {
        const QString share = ShareCallGuard::shareOf(folder);
        return !share.isEmpty() && jobShares.contains(share);
    };
    if (m_scanInFlight && m_currentScanKind == WatchScanKind::Normal && onJobShare(m_currentScanFolder)) {
        m_latestScanJob.insert(m_currentScanProfileId, ++m_scanJobCounter);
        m_scanWorker->requestCancel();
        m_scanAfterJob.insert(m_currentScanProfileId);
    }
    // So does one left reading on its thread (a slow share's scan that
    // others went past): its answer, when it comes, is dropped.
    for (auto it = m_leftScans.cbegin(); it != m_leftScans.cend(); ++it) {
        if (it->kind != WatchScanKind::Normal || !onJobShare(it->folder))
            continue;
        m_latestScanJob.insert(it->profileId, ++m_scanJobCounter);
        it->cancel->storeRelaxed(1);
        m_scanAfterJob.insert(it->profileId);
    }
}

void WatchService::requestManualScan(const QString &profileId, WatchScanKind kind)
{
    const WatchProfile p = WatchServiceInternal::profiles()->profileById(profileId);
    if (!p.enabled || !p.isConfigured()) {
        notify(WatchServiceInternal::title(), tr("有効な監視プロファイルを選択してください。"));
        return;
    }
    if (kind != WatchScanKind::Normal && kind != WatchScanKind::IncludeExisting) {
        requestScan(p, WatchScanKind::Normal);
        return;
    }
    requestScan(p, kind);
    notify(WatchServiceInternal::title(), kind == WatchScanKind::IncludeExisting
                        ? tr("既存ファイルも対象にしてスキャンを開始しました（%1）").arg(p.name)
                        : tr("今すぐスキャンを開始しました（%1）").arg(p.name));
    emit scanStatusChanged();
}

QList<WatchScanStatusSnapshot> WatchService::scanStatusSnapshots() const
{
    QList<WatchScanStatusSnapshot> out;
    const qint64 now = nowMs();
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        const bool considered = p.enabled || m_pendingScans.contains(p.id) || p.id == m_currentScanProfileId
            || p.isConfigured();
        if (!considered || (!p.isConfigured() && p.id.isEmpty()))
            continue;
        WatchScanStatusSnapshot s;
        s.profileId = p.id;
        s.profileName = p.name;
        s.watchFolder = p.watchFolder;
        s.scanning = m_scanInFlight && p.id == m_currentScanProfileId;
        s.queued = m_pendingScans.contains(p.id);
        s.folderNotAnswering = p.enabled && folderNotAnswering(p);
        s.scanKind = s.scanning ? m_currentScanKind
                                : (s.queued ? m_pendingScanKinds.value(p.id) : WatchScanKind::Normal);
        s.lastScanMs = m_lastScanMs.value(p.id, 0);
        if (p.enabled && p.rescanIntervalSeconds > 0 && s.lastScanMs > 0)
            s.nextScanMs = std::max(s.lastScanMs + qint64(std::max(p.rescanIntervalSeconds, 15)) * 1000, now);
        const QList<WatchCandidate> candidates = m_candidateStore.candidatesForProfile(p.id);
        s.detectedCount = int(candidates.size());
        for (const WatchCandidate &c : candidates) {
            switch (c.state) {
            case WatchCandidateState::Candidate:
            case WatchCandidateState::WaitingStable:
            case WatchCandidateState::SkippedChanged: ++s.waitingCount; break;
            case WatchCandidateState::Ready: ++s.readyCount; break;
            case WatchCandidateState::Recording: ++s.recordingCount; break;
            case WatchCandidateState::Planning:
            case WatchCandidateState::Transferring: ++s.processingCount; break;
            case WatchCandidateState::Completed: ++s.completedCount; break;
            case WatchCandidateState::PreviewCompleted: ++s.previewCompletedCount; break;
            case WatchCandidateState::SkippedConflict:
            case WatchCandidateState::Ignored: ++s.skippedCount; break;
            case WatchCandidateState::Failed: ++s.failedCount; break;
            }
        }
        if (p.enabled || s.detectedCount > 0 || s.scanning || s.queued || s.lastScanMs > 0)
            out.append(s);
    }
    return out;
}

QString WatchService::scanStatusSummaryText() const
{
    if (m_scanInFlight) {
        const QString name = WatchServiceInternal::profiles()->profileById(m_currentScanProfileId).name;
        const QString part = name.isEmpty() ? QString() : QStringLiteral(" — %1").arg(name);
        return tr("スキャン中%1（検出 %2）").arg(part, QString::number(m_currentScanFound));
    }
    if (existingScanAwaitingConfirm())
        return tr("既存ファイル候補の確認待ち");
    qint64 latest = 0;
    for (qint64 v : m_lastScanMs)
        latest = std::max(latest, v);
    if (latest <= 0)
        return tr("未スキャン");
    return tr("最終スキャン：%1")
        .arg(QDateTime::fromMSecsSinceEpoch(latest).toLocalTime().toString(QStringLiteral("HH:mm:ss")));
}
