// The life of WatchService: start and stop, the state read at start and
// saved after, recorder events, the stability pass, ticks and notices.

#include "watch/WatchService.h"

#include "app/PelmoraPerf.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/PlacedFileSettler.h"
#include "orchestration/SettledWatchCopies.h"
#include "platform/NativeStat.h"
#include "platform/NativePath.h"
#include "platform/OwnerThreadRelay.h"
#include "platform/ShareCallGuard.h"
#include "platform/ShareMountMemory.h"
#include "sortrules/SortRuleRepository.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchEvent.h"
#include "watch/WatchInbox.h"
#include "watch/WatchIpcServer.h"
#include "watch/WatchPathSafety.h"
#include "watch/WatchScanWorker.h"
#include "watch/WatchServiceInternal.h"
#include "watch/WatchShareChangeWatch.h"
#include "watch/WatchStability.h"
#include "watch/WatchStateLoader.h"
#include "watch/WatchStateSaver.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr int TickMs = 2000;
constexpr int DebounceMs = 400;
constexpr int PersistMs = 750;
constexpr int ThreadWaitMs = 3000;
// A run waits for a sample on its way only while the sample's share has
// answered a call this recently.
constexpr qint64 SampleWaitSilentMs = 10000;

} // namespace

WatchService::WatchService(QObject *parent)
    : QObject(parent)
    , m_stateSaver(std::make_unique<WatchStateSaver>())
    , m_stateLoader(std::make_unique<WatchStateLoader>())
    , m_relay(std::make_shared<OwnerThreadRelay>(this))
{
    WatchScanWorker::registerMetaTypes();

    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(TickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &WatchService::onTick);
    m_scanDebounceTimer = new QTimer(this);
    m_scanDebounceTimer->setSingleShot(true);
    m_scanDebounceTimer->setInterval(DebounceMs);
    connect(m_scanDebounceTimer, &QTimer::timeout, this, &WatchService::onScanDebounce);
    m_persistTimer = new QTimer(this);
    m_persistTimer->setSingleShot(true);
    m_persistTimer->setInterval(PersistMs);
    connect(m_persistTimer, &QTimer::timeout, this, &WatchService::persistStateNow);

    m_folderWatcher = new QFileSystemWatcher(this);
    connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, &WatchService::onDirectoryChanged);
    connect(m_folderWatcher, &QFileSystemWatcher::fileChanged, this, &WatchService::onDirectoryChanged);
    m_shareWatch = new WatchShareChangeWatch(this);
    connect(m_shareWatch, &WatchShareChangeWatch::folderChanged, this, &WatchService::onShareFolderChanged);
    m_inboxWatcher = new QFileSystemWatcher(this);
    connect(m_inboxWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // A folder removed and made again is watched again first, so what
        // lands there meanwhile is heard.
        watchInbox();
        drainInbox();
    });

    m_scanWatchdog = new QTimer(this);
    m_scanWatchdog->setInterval(1000);
    connect(m_scanWatchdog, &QTimer::timeout, this, &WatchService::onScanWatchdog);
    startScanThread();
    // Copies the settlement of an interrupted run counts as filed, as they
    // are settled (also long after the start, once their share answers).
    connect(PlacedFileSettler::shared(), &PlacedFileSettler::copiesSettled, this, &WatchService::takeSettledCopies,
            Qt::QueuedConnection);
}

void WatchService::takeSettledCopies()
{
    if (!m_stateReady)
        return; // taken when the state has been read
    const QList<SettledWatchCopies::Entry> entries = SettledWatchCopies::waiting();
    if (entries.isEmpty())
        return;
    // Filed, as the job would have left them: in the baseline with the size
    // and time the copy read. A later change of the file (or another file
    // under its name) files it again as any change does.
    for (const SettledWatchCopies::Entry &entry : entries) {
        WatchCandidate *candidate = m_candidateStore.find(entry.path);
        const QString profileId = candidate ? candidate->profileId : QString();
        if (candidate) {
            candidate->state = WatchCandidateState::Completed;
            candidate->size = entry.size;
            candidate->mtimeMs = entry.mtimeMs;
            candidate->stableHits = 0;
            candidate->lastError.clear();
        }
        m_candidateStore.markBaseline(entry.path, profileId, entry.size, entry.mtimeMs);
        qInfo("[WATCH] a copy finished by an interrupted job counts as filed: %s",
              qUtf8Printable(NativePath::displayText(entry.path)));
    }
    m_settledCopiesToForget.append(entries);
    persistStateNow();
    forgetSettledCopiesOnceSaved();
    emit candidatesChanged();
}

void WatchService::forgetSettledCopiesOnceSaved()
{
    if (m_settledCopiesToForget.isEmpty())
        return;
    if (!m_stateSaver->waitForIdle(0)) {
        QTimer::singleShot(100, this, &WatchService::forgetSettledCopiesOnceSaved);
        return;
    }
    if (m_stateSaver->lastSaveOk())
        SettledWatchCopies::forget(std::exchange(m_settledCopiesToForget, {}));
}

void WatchService::startScanThread()
{
    m_scanHeartbeat = std::make_shared<std::atomic<qint64>>(0);
    m_scanThread = new QThread;
    m_scanThread->setObjectName(QStringLiteral("WatchScanThread"));
    m_scanWorker = new WatchScanWorker;
    m_scanWorker->setHeartbeat(m_scanHeartbeat);
    m_scanWorker->moveToThread(m_scanThread);
    connect(m_scanThread, &QThread::finished, m_scanWorker, &QObject::deleteLater);
    connect(m_scanWorker, &WatchScanWorker::scanFinished, this, &WatchService::onScanFinished);
    connect(m_scanWorker, &WatchScanWorker::scanProgress, this, &WatchService::onScanProgress);
    connect(m_scanWorker, &WatchScanWorker::previewFinished, this, &WatchService::onPreviewFinished);
    m_scanThread->start(QThread::InheritPriority);
}

WatchService::~WatchService()
{
    // Samples still under way on a share's thread answer nobody.
    m_relay->close();
    // A read still under way ends first; its result is dropped, and a store
    // that was never read is never written over the file.
    m_stateLoader.reset();
    if (m_stateReady)
        m_stateSaver->save(m_candidateStore);
    m_stateSaver->waitForIdle();
    m_scanWorker->requestCancel();
    m_scanThread->quit();
    if (m_scanThread->wait(ThreadWaitMs)) {
        delete m_scanThread;
    } else {
        // A walk stuck on a dead mount: destroying a running thread aborts
        // the program. Leave it to end; it and its worker delete themselves.
        QThread *thread = m_scanThread;
        disconnect(m_scanWorker, nullptr, this, nullptr);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

qint64 WatchService::nowMs() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

QStringList WatchService::ruleSetNames(const QStringList &ids) const
{
    QStringList names;
    for (const QString &id : ids) {
        const QString name = m_ruleRepository ? m_ruleRepository->ruleSetById(id).name.trimmed() : QString();
        names << (name.isEmpty() ? id : name);
    }
    return names;
}

void WatchService::attach(SortRuleRepository *repository, ReservationQueueRunner *runner, QWidget *window)
{
    m_queueRunner = runner;
    m_ruleRepository = repository;
    m_parentWindow = window;
    // Unique: attaching twice must not handle one end twice.
    if (runner)
        connect(runner, &ReservationQueueRunner::finished, this, &WatchService::onReservationFinished,
                Qt::UniqueConnection);
}

void WatchService::start()
{
    if (m_running)
        return;
    {
        PelmoraPerf::Scope scope(QStringLiteral("WatchService start body"));
        WatchServiceInternal::profiles()->load();
        m_running = true;
        // A read from an earlier start that is still under way goes on from
        // where it is; otherwise the file is read again (it holds what the
        // last stop saved: the loading thread waits for that save first).
        // The read starts from a copy of the store, which stays as it is
        // when the file is missing or unusable, as the store here would.
        if (!m_stateLoader->isLoading()) {
            m_stateReady = false;
            m_stateBeingRead = true;
            // Entries whose files are gone are dropped on the loading thread,
            // judged against every profile's watch folder (a switched-off
            // profile's folder too: its entries must survive an absent drive).
            QStringList watchFolders;
            const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
            for (const WatchProfile &p : list)
                watchFolders.append(p.watchFolder);
            m_stateLoader->start(
                m_stateSaver.get(), m_candidateStore,
                [this] { QMetaObject::invokeMethod(this, &WatchService::onStateLoaded, Qt::QueuedConnection); },
                watchFolders, nowMs());
        }
    }
    emit scanStatusChanged();
}

bool WatchService::waitForStateLoaded(int timeoutMs)
{
    if (m_stateReady)
        return true;
    if (!m_stateLoader->waitForResult(timeoutMs))
        return false;
    onStateLoaded();
    return m_stateReady;
}

void WatchService::onStateLoaded()
{
    std::optional<WatchStateLoader::Result> result = m_stateLoader->take();
    if (!result)
        return; // taken over already by waitForStateLoaded
    PelmoraPerf::Scope scope(QStringLiteral("WatchService state taken over"));
    m_candidateStore = std::move(result->store);
    m_firstRunPending = result->firstRun;
    if (result->vanishedDropped > 0)
        qInfo("[WATCH] watch state: %d entries of files that are gone were dropped", result->vanishedDropped);
    if (!m_running) {
        // Stopped while the state was read: it is kept for the next start
        // and the final save, and nothing else begins.
        m_stateReady = true;
        m_stateBeingRead = false;
        takeSettledCopies();
        emit stateLoaded();
        emit candidatesChanged();
        return;
    }
    if (!m_ipcServer) {
        m_ipcServer = new WatchIpcServer(this);
        m_ipcServer->start();
        connect(m_ipcServer, &WatchIpcServer::eventReceived, this, &WatchService::ingestEvent);
    }
    rebuildWatchers();
    m_startupScanPending.clear();
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (p.enabled && p.isConfigured())
            m_startupScanPending.insert(p.id);
    }
    // Every startup request is merged with what was asked for meanwhile
    // before the first scan goes out (the scan worker is held until ready).
    for (const WatchProfile &p : list) {
        if (m_startupScanPending.contains(p.id))
            requestScan(p, WatchScanKind::Startup);
    }
    m_stateReady = true;
    m_stateBeingRead = false;
    takeSettledCopies();
    emit stateLoaded();
    watchInbox();
    drainInbox();
    const QList<WatchEvent> early = std::exchange(m_eventsBeforeState, {});
    for (const WatchEvent &event : early)
        ingestEvent(event);
    if (m_startupScanPending.isEmpty()) {
        m_firstRunPending = false;
        m_persistTimer->start();
        m_tickTimer->start();
    }
    kickScanWorker();
    emit candidatesChanged();
    emit scanStatusChanged();
}

void WatchService::stop()
{
    m_tickTimer->stop();
    persistStateNow();
    if (m_ipcServer)
        m_ipcServer->stop();
    m_running = false;
}

QList<WatchCandidate> WatchService::snapshotCandidates() const
{
    return m_candidateStore.all();
}

void WatchService::persistStateNow()
{
    if (!m_stateReady)
        return; // nothing read yet: the file keeps what it holds
    // Written on the saver's thread from a copy that shares the store's
    // data: the GUI thread never waits for tens of megabytes of text.
    m_stateSaver->save(m_candidateStore);
}

bool WatchService::waitForStateSaved(int timeoutMs)
{
    return m_stateSaver->waitForIdle(timeoutMs);
}

void WatchService::rebuildWatchers()
{
    const QStringList held = m_folderWatcher->files() + m_folderWatcher->directories();
    if (!held.isEmpty())
        m_folderWatcher->removePaths(held);
    QStringList onShares;
    m_watchFolderShares.clear();
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (!p.enabled || p.watchFolder.trimmed().isEmpty())
            continue;
        // Which share each folder lies on while it is mounted: once it
        // goes, its mount point is no folder to scan or file into.
        ShareMountMemory::note(WatchPathRules::absoluteText(p.watchFolder));
        if (!p.destinationFolder.trimmed().isEmpty())
            ShareMountMemory::note(WatchPathRules::absoluteText(p.destinationFolder));
        // A folder on a share gets a watch set on the share's own thread
        // (setting one looks the folder up, which waits for as long as the
        // share does not answer). It hears what this machine writes through
        // its mount; what other machines write is found by the rescans.
        const QString absolute = WatchPathRules::absoluteText(p.watchFolder);
        const QString share = ShareCallGuard::shareOf(absolute);
        m_watchFolderShares.insert(p.id, share);
        if (!share.isEmpty()) {
            onShares.append(absolute);
            continue;
        }
        const NativeStat st = NativeStat::query(p.watchFolder, NativeStat::Type);
        if (st.ok && st.directory && !m_folderWatcher->directories().contains(p.watchFolder))
            m_folderWatcher->addPath(p.watchFolder);
    }
    m_shareWatch->setFolders(onShares);
}

void WatchService::followMountChanges()
{
    // The mount table alone: no folder is looked at on a share here.
    QStringList moved;
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        const auto it = m_watchFolderShares.constFind(p.id);
        if (it == m_watchFolderShares.constEnd())
            continue;
        const QString absolute = WatchPathRules::absoluteText(p.watchFolder);
        if (ShareCallGuard::shareOf(absolute) == it.value())
            continue;
        moved.append(absolute);
        m_dirtyProfileIds.insert(p.id);
    }
    if (moved.isEmpty())
        return;
    m_shareWatch->letGo(moved);
    rebuildWatchers();
    // What the new mount holds is looked at now, not at the next rescan.
    m_scanDebounceTimer->start();
}

bool WatchService::watchInbox()
{
    if (m_inboxDirectory.isEmpty())
        m_inboxDirectory = WatchInbox::directoryPath();
    if (m_inboxWatcher->directories().contains(m_inboxDirectory))
        return true;
    // Gone (the data folder was cleared): made again, as a helper would.
    WatchInbox::directoryPath();
    return m_inboxWatcher->addPath(m_inboxDirectory);
}

void WatchService::drainInbox()
{
    if (m_inboxDirectory.isEmpty())
        m_inboxDirectory = WatchInbox::directoryPath();
    const QList<WatchEvent> events = WatchInbox::consumeAll(m_inboxDirectory);
    for (const WatchEvent &event : events)
        ingestEvent(event);
}

WatchProfile WatchService::matchingProfile(const QString &path) const
{
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (p.enabled && p.isConfigured()
            && !watchShouldSkipScannedPath(path, p.watchFolder, p.destinationFolder, p.includeSubfolders))
            return p;
    }
    return WatchProfile();
}

void WatchService::ingestEvent(const WatchEvent &event)
{
    // Events are hints from another process: they name a file, but only a
    // regular file inside an enabled watch folder and outside its
    // destination becomes a candidate, and only the stability samples taken
    // on disk decide when it is taken.
    if (m_stateBeingRead) {
        m_eventsBeforeState.append(event);
        return;
    }
    if (event.detail.contains(QStringLiteral("視聴")))
        return;
    if (event.path.trimmed().isEmpty() || !watchIsLocalAbsolutePath(event.path))
        return;
    const WatchProfile profile = matchingProfile(event.path);
    if (profile.id.isEmpty() || !profile.useRecordingEvents)
        return;
    // On a share that does not answer the stability samples decide later.
    const QString path = event.path;
    const std::optional<NativeStat> st =
        ShareCallGuard::call<NativeStat>(path, [path] { return NativeStat::query(path, NativeStat::Type, false); });
    if (st && st->ok && !st->regularFile)
        return; // a folder, a link or a device is never a recording
    m_candidateStore.ingestEvent(event, profile.id);
    m_persistTimer->start();
    emit candidatesChanged();
    evaluateStability();
    maybeExecute();
}

void WatchService::evaluateStability()
{
    const qint64 now = nowMs();
    // lstat: a link put in place of the recording is not the recording.
    constexpr unsigned fields = NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime;
    QHash<QString, QStringList> dueOnShares; // by share
    const QList<WatchCandidate> all = m_candidateStore.all();
    for (const WatchCandidate &c : all) {
        if (c.state != WatchCandidateState::Candidate && c.state != WatchCandidateState::WaitingStable)
            continue;
        const WatchProfile profile = WatchServiceInternal::profiles()->profileById(c.profileId);
        if (!profile.enabled)
            continue;
        WatchCandidate *live = m_candidateStore.find(c.path);
        if (!live)
            continue;
        const qint64 intervalMs = qint64(std::max(profile.stableSampleIntervalSeconds, 5)) * 1000;
        if (live->lastSampleMs > 0 && now - live->lastSampleMs < intervalMs)
            continue;
        const QString path = c.path;
        const QString share = ShareCallGuard::shareOf(path);
        if (share.isEmpty()) {
            applySample(path, NativeStat::query(path, fields, false), now);
            continue;
        }
        if (!m_samplesOnShare.contains(path))
            dueOnShares[share].append(path);
    }
    // On a share the samples are taken on the share's own thread and answer
    // when they are done, however slowly the share answers: all of a share's
    // in one call, so recordings that settle together are ready together and
    // filed by one run. One that does not take the call now is asked again
    // at the next pass.
    std::shared_ptr<OwnerThreadRelay> relay = m_relay;
    WatchService *self = this;
    for (auto it = dueOnShares.constBegin(); it != dueOnShares.constEnd(); ++it) {
        const QString share = it.key();
        const QStringList paths = it.value();
        if (!ShareCallGuard::post(share, [relay, self, share, paths] {
                QList<NativeStat> stats;
                stats.reserve(paths.size());
                for (const QString &path : paths) {
                    stats.append(NativeStat::query(path, fields, false));
                    // Each answer is a sign of life: a long batch is not a
                    // share that stopped answering.
                    ShareCallGuard::noteAnswer(share);
                }
                relay->deliver([self, paths, stats] { self->onShareSamples(paths, stats); });
            }))
            continue;
        for (const QString &path : paths)
            m_samplesOnShare.insert(path);
    }
}

void WatchService::onShareSamples(const QList<QString> &paths, const QList<NativeStat> &stats)
{
    const qint64 now = nowMs();
    bool changed = false;
    for (qsizetype i = 0; i < paths.size() && i < stats.size(); ++i) {
        const QString &path = paths.at(i);
        m_samplesOnShare.remove(path);
        const WatchCandidate *live = m_candidateStore.find(path);
        if (!live)
            continue;
        const WatchCandidateState before = live->state;
        applySample(path, stats.at(i), now);
        const WatchCandidate *after = m_candidateStore.find(path);
        changed = changed || !after || after->state != before;
    }
    if (changed) {
        m_persistTimer->start();
        emit candidatesChanged();
    }
    // A run may have waited for these samples.
    maybeExecute();
}

void WatchService::sampleFromScan(const QList<WatchScanFile> &files, const QSet<QString> &knownBefore)
{
    const qint64 now = nowMs();
    for (const WatchScanFile &file : files) {
        // A file the scan could not look at tells nothing.
        if (file.size <= 0 || m_samplesOnShare.contains(file.path))
            continue;
        WatchCandidate *live = m_candidateStore.find(file.path);
        if (!live || (live->state != WatchCandidateState::Candidate && live->state != WatchCandidateState::WaitingStable))
            continue;
        if (!knownBefore.contains(file.path)) {
            // Found by this scan: its look is the first sample.
            if (live->lastSampleMs == 0 && live->stableHits == 0) {
                live->stableHits = 1;
                live->lastSampleMs = now;
            }
            continue;
        }
        const WatchProfile profile = WatchServiceInternal::profiles()->profileById(live->profileId);
        const qint64 intervalMs = qint64(std::max(profile.stableSampleIntervalSeconds, 5)) * 1000;
        if (live->lastSampleMs > 0 && now - live->lastSampleMs < intervalMs)
            continue;
        NativeStat st;
        st.ok = true;
        st.regularFile = true; // a scan lists regular files only, links not followed
        st.size = file.size;
        st.modifiedMs = file.mtimeMs;
        applySample(file.path, st, now);
    }
}

bool WatchService::sampleMayReady(const QString &profileId) const
{
    const WatchProfile profile = WatchServiceInternal::profiles()->profileById(profileId);
    const int needed = std::max(1, profile.stableSampleCount);
    const qint64 idleMs = qint64(std::max(0, profile.stableIdleSeconds)) * 1000;
    const qint64 now = nowMs();
    for (const QString &path : m_samplesOnShare) {
        const WatchCandidate *c = m_candidateStore.find(path);
        // Only while its share answers: one that went quiet holds no run,
        // nor does a sample queued behind a call there that never returns.
        if (c && c->profileId == profileId && c->size > 0 && c->stableHits + 1 >= needed
            && now - c->lastChangeMs >= idleMs && ShareCallGuard::silentMs(path) < SampleWaitSilentMs
            && ShareCallGuard::queueAnswers(path))
            return true;
    }
    return false;
}

void WatchService::applySample(const QString &path, const NativeStat &st, qint64 now)
{
    WatchCandidate *live = m_candidateStore.find(path);
    // Taken, filed or switched off while the sample was under way.
    if (!live || (live->state != WatchCandidateState::Candidate && live->state != WatchCandidateState::WaitingStable))
        return;
    const WatchProfile profile = WatchServiceInternal::profiles()->profileById(live->profileId);
    if (!profile.enabled)
        return;
    if (!st.ok || !st.regularFile) {
        m_candidateStore.setState(path, WatchCandidateState::Ignored, tr("ファイルがありません"));
        // Shown as ignored for a while, then forgotten by a scan.
        if (m_candidateStore.missingSince(path) == 0)
            m_candidateStore.setMissingSince(path, now);
        return;
    }
    const WatchStabilitySample previous{live->size, live->mtimeMs};
    const WatchStabilitySample current{st.size, st.modifiedMs};
    qint64 lastChange = live->lastChangeMs;
    if (previous.size >= 0 && (previous.size != current.size || previous.mtimeMs != current.mtimeMs))
        lastChange = now;
    live->lastSampleMs = now;
    // Linux has no share locks: the recorder's open handle does not
    // stop a reader, so the open-for-reading probe of other systems
    // always passes here; size and time samples alone decide.
    const WatchStabilityVerdict verdict = watchEvaluateStability(
        previous, current, live->stableHits, now, lastChange,
        {profile.stableIdleSeconds, profile.stableSampleIntervalSeconds, profile.stableSampleCount});
    live->lastChangeMs = lastChange;
    live->stableHits = verdict.stableHits;
    live->size = current.size;
    live->mtimeMs = current.mtimeMs;
    if (verdict.empty)
        live->state = WatchCandidateState::WaitingStable;
    else
        live->state = verdict.ready ? WatchCandidateState::Ready : WatchCandidateState::WaitingStable;
}

void WatchService::onTick()
{
    // Only an inbox that cannot be watched is looked in at every tick.
    if (!watchInbox())
        drainInbox();
    // Watches of folders on shares that could not be set yet, and of those
    // a mount came to or went from.
    followMountChanges();
    m_shareWatch->retry();
    noteFolderAnswers();
    noteLongWaits();
    const bool storeEmpty = m_candidateStore.count() == 0;
    const bool idle = !m_scanInFlight && m_executingPaths.isEmpty() && storeEmpty
        && m_currentScanProfileId.isEmpty() && m_pendingScans.isEmpty() && m_startupScanPending.isEmpty();
    const qint64 now = nowMs();
    bool requested = false;
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (!p.enabled || !p.isConfigured())
            continue;
        // One scan of a folder at a time: the next rescan is counted from
        // the end of the last, never queued behind one still reading. Nor
        // is a folder rescanned while its recordings are being filed, or
        // while a job asks its share: the job's calls would wait behind the
        // scan's, and what it moves is gone from the list.
        if (scanUnderWay(p.id) || (!m_executingPaths.isEmpty() && m_executingProfileId == p.id)
            || scanWaitsForJob(p))
            continue;
        const qint64 intervalMs = qint64(std::max(p.rescanIntervalSeconds, 15)) * 1000;
        if (!m_lastScanMs.contains(p.id) || now - m_lastScanMs.value(p.id) >= intervalMs) {
            requestScan(p, WatchScanKind::Normal);
            requested = true;
        }
    }
    if (!storeEmpty) {
        evaluateStability();
        maybeExecute();
    } else if (idle && requested) {
        kickScanWorker();
    }
}

void WatchService::notify(const QString &heading, const QString &text)
{
    m_lastNotificationText = text;
    if (PelmoraNotificationRouter::instance()->notifyInfo(heading, text, QStringLiteral("watch.notify"), 7000))
        return;
    emit notificationRaised(heading, text);
}

void WatchService::reloadProfiles()
{
    WatchServiceInternal::profiles()->load();
    if (m_stateBeingRead) {
        // The state's arrival reads the profiles and starts their scans.
        emit scanStatusChanged();
        return;
    }
    rebuildWatchers();
    requeuePreviewCompletedForModes();
    // Profiles deleted or switched off no longer hold the baseline or the
    // automatic execution.
    const QSet<QString> waiting = m_startupScanPending;
    for (const QString &id : waiting) {
        const WatchProfile p = WatchServiceInternal::profiles()->profileById(id);
        if (p.id.isEmpty() || !p.enabled || !p.isConfigured())
            endStartupWait(id);
    }
    const QSet<QString> held = m_heldProfileIds;
    for (const QString &id : held) {
        if (WatchServiceInternal::profiles()->profileById(id).id.isEmpty())
            m_heldProfileIds.remove(id);
    }
    if (m_running) {
        int requested = 0;
        const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
        for (const WatchProfile &p : list) {
            if (p.enabled && p.isConfigured()) {
                requestScan(p, WatchScanKind::Normal);
                ++requested;
            }
        }
        if (requested > 0)
            notify(WatchServiceInternal::title(), tr("監視を開始しました（%1 件のプロファイルをスキャン中）").arg(requested));
    }
    emit candidatesChanged();
    emit scanStatusChanged();
}
