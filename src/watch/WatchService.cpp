#include "watch/WatchService.h"

#include "app/PelmoraPerf.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "platform/NativeStat.h"
#include "reservations/TransferReservationItem.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSnapshot.h"
#include "watch/WatchApplyFileOutcomes.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchEvent.h"
#include "watch/WatchHistoryEntry.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchInbox.h"
#include "watch/WatchIpcServer.h"
#include "watch/WatchPathSafety.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchScanWorker.h"
#include "watch/WatchStability.h"
#include "watch/WatchStateLoader.h"
#include "watch/WatchStateSaver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int TickMs = 2000;
constexpr int DebounceMs = 400;
constexpr int PersistMs = 750;
constexpr int ThreadWaitMs = 3000;

QString tr(const char *text)
{
    return QCoreApplication::translate("WatchService", text);
}

QString title()
{
    return tr("自動振り分け：録画整理");
}

WatchProfileStore *profiles()
{
    return WatchProfileStore::instance();
}

bool sameFolders(const WatchProfile &p)
{
    return watchPathsAreSame(p.watchFolder, p.destinationFolder);
}

WatchScanKind mergedKind(WatchScanKind a, WatchScanKind b)
{
    if (a == WatchScanKind::IncludeExisting || b == WatchScanKind::IncludeExisting)
        return WatchScanKind::IncludeExisting;
    if (a == WatchScanKind::Startup || b == WatchScanKind::Startup)
        return WatchScanKind::Startup;
    return WatchScanKind::Normal;
}

} // namespace

WatchService::WatchService(QObject *parent)
    : QObject(parent)
    , m_stateSaver(std::make_unique<WatchStateSaver>())
    , m_stateLoader(std::make_unique<WatchStateLoader>())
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

    m_scanThread = new QThread;
    m_scanThread->setObjectName(QStringLiteral("WatchScanThread"));
    m_scanWorker = new WatchScanWorker;
    m_scanWorker->moveToThread(m_scanThread);
    connect(m_scanThread, &QThread::finished, m_scanWorker, &QObject::deleteLater);
    connect(m_scanWorker, &WatchScanWorker::scanFinished, this, &WatchService::onScanFinished);
    connect(m_scanWorker, &WatchScanWorker::scanProgress, this, &WatchService::onScanProgress);
    connect(m_scanWorker, &WatchScanWorker::previewFinished, this, &WatchService::onPreviewFinished);
    m_scanThread->start(QThread::InheritPriority);
}

WatchService::~WatchService()
{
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
        profiles()->load();
        m_running = true;
        // A read from an earlier start that is still under way goes on from
        // where it is; otherwise the file is read again (it holds what the
        // last stop saved: the loading thread waits for that save first).
        // The read starts from a copy of the store, which stays as it is
        // when the file is missing or unusable, as the store here would.
        if (!m_stateLoader->isLoading()) {
            m_stateReady = false;
            m_stateBeingRead = true;
            m_stateLoader->start(m_stateSaver.get(), m_candidateStore, [this] {
                QMetaObject::invokeMethod(this, &WatchService::onStateLoaded, Qt::QueuedConnection);
            });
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
    if (!m_running) {
        // Stopped while the state was read: it is kept for the next start
        // and the final save, and nothing else begins.
        m_stateReady = true;
        m_stateBeingRead = false;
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
    const QList<WatchProfile> list = profiles()->profiles();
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
    emit stateLoaded();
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
    const QList<WatchProfile> list = profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (!p.enabled || p.watchFolder.trimmed().isEmpty())
            continue;
        const NativeStat st = NativeStat::query(p.watchFolder, NativeStat::Type);
        if (st.ok && st.directory && !m_folderWatcher->directories().contains(p.watchFolder))
            m_folderWatcher->addPath(p.watchFolder);
    }
}

void WatchService::drainInbox()
{
    const QList<WatchEvent> events = WatchInbox::consumeAll();
    for (const WatchEvent &event : events)
        ingestEvent(event);
}

WatchProfile WatchService::matchingProfile(const QString &path) const
{
    const QList<WatchProfile> list = profiles()->profiles();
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
    const NativeStat st = NativeStat::query(event.path, NativeStat::Type, false);
    if (st.ok && !st.regularFile)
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
    const QList<WatchCandidate> all = m_candidateStore.all();
    for (const WatchCandidate &c : all) {
        if (c.state != WatchCandidateState::Candidate && c.state != WatchCandidateState::WaitingStable)
            continue;
        const WatchProfile profile = profiles()->profileById(c.profileId);
        if (!profile.enabled)
            continue;
        WatchCandidate *live = m_candidateStore.find(c.path);
        if (!live)
            continue;
        const qint64 intervalMs = qint64(std::max(profile.stableSampleIntervalSeconds, 5)) * 1000;
        if (live->lastSampleMs > 0 && now - live->lastSampleMs < intervalMs)
            continue;
        // lstat: a link put in place of the recording is not the recording.
        const NativeStat st = NativeStat::query(c.path, NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime,
                                                false);
        if (!st.ok || !st.regularFile) {
            m_candidateStore.setState(c.path, WatchCandidateState::Ignored, tr("ファイルがありません"));
            continue;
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
}

void WatchService::onTick()
{
    drainInbox();
    const bool storeEmpty = m_candidateStore.count() == 0;
    const bool idle = !m_scanInFlight && m_executingPaths.isEmpty() && storeEmpty
        && m_currentScanProfileId.isEmpty() && m_pendingScans.isEmpty() && m_startupScanPending.isEmpty();
    const qint64 now = nowMs();
    bool requested = false;
    const QList<WatchProfile> list = profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (!p.enabled || !p.isConfigured())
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

// --- scans -----------------------------------------------------------------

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
    const QString id = m_pendingOrder.takeFirst();
    const WatchProfile profile = m_pendingScans.take(id);
    const WatchScanKind kind = m_pendingScanKinds.take(id);
    const quint64 jobId = ++m_scanJobCounter;
    m_latestScanJob.insert(id, jobId);
    m_scanInFlight = true;
    m_currentScanJobId = jobId;
    m_currentScanProfileId = id;
    m_currentScanKind = kind;
    m_currentScanFound = 0;
    QMetaObject::invokeMethod(m_scanWorker, "scan", Qt::QueuedConnection, Q_ARG(quint64, jobId),
                              Q_ARG(WatchProfile, profile), Q_ARG(WatchScanKind, kind));
    emit scanStatusChanged();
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
    m_scanInFlight = false;
    m_currentScanFound = int(files.size());
    const auto latest = m_latestScanJob.constFind(profileId);
    const bool stale = latest != m_latestScanJob.constEnd() ? latest.value() != jobId : jobId != 0;
    const bool startupWait = kind == WatchScanKind::Startup || m_startupScanPending.contains(profileId);
    if (m_stateBeingRead) {
        // A scan from before a restart, ending while the state is read again:
        // its files would go into the store being replaced. Asked for again.
        m_currentScanProfileId.clear();
        const WatchProfile profile = profiles()->profileById(profileId);
        if (!stale && !cancelled && !profile.id.isEmpty())
            requestScan(profile, kind);
        emit scanStatusChanged();
        return;
    }
    if (stale || cancelled) {
        m_currentScanProfileId.clear();
        // A dropped Startup result must not leave the baseline waiting for
        // ever: unless a newer request is already queued, ask again.
        if (startupWait && m_startupScanPending.contains(profileId) && !m_pendingScans.contains(profileId)) {
            const WatchProfile profile = profiles()->profileById(profileId);
            if (!profile.id.isEmpty() && profile.enabled && profile.isConfigured())
                requestScan(profile, WatchScanKind::Startup);
            else
                endStartupWait(profileId);
        }
        kickScanWorker();
        emit scanStatusChanged();
        return;
    }
    const WatchProfile profile = profiles()->profileById(profileId);
    if (profile.id.isEmpty()) {
        m_currentScanProfileId.clear();
        if (startupWait)
            endStartupWait(profileId); // gone for good: nothing to wait for
        kickScanWorker();
        emit scanStatusChanged();
        return;
    }
    if (watchDestinationOverlapsWatch(profile.watchFolder, profile.destinationFolder, profile.includeSubfolders)
        && sameFolders(profile)) {
        m_lastScanMs.insert(profileId, nowMs());
        m_currentScanProfileId.clear();
        if (startupWait)
            endStartupWait(profileId); // never produces candidates: no baseline to wait for
        kickScanWorker();
        emit scanStatusChanged();
        return;
    }
    const int added = m_candidateStore.applyScannedFiles(profileId, files, kind, m_firstRunPending,
                                                         profile.processExistingOnStart, profile.executionMode);
    if (startupWait)
        endStartupWait(profileId);
    if (kind == WatchScanKind::IncludeExisting) {
        m_heldProfileIds.insert(profileId);
        notify(title(), tr("既存ファイルスキャン完了: 候補追加 %1 件。状態ウィンドウで確認してから実行してください。")
                            .arg(added));
        if (!PelmoraNotificationRouter::instance()->shouldSuppressProgressAutoShow())
            emit statusWindowRequested();
    }
    m_lastScanMs.insert(profileId, nowMs());
    m_currentScanProfileId.clear();
    m_persistTimer->start();
    emit candidatesChanged();
    emit scanStatusChanged();
    kickScanWorker();
}

void WatchService::cancelCurrentScan()
{
    if (!m_scanInFlight && m_pendingScans.isEmpty())
        return;
    if (!m_currentScanProfileId.isEmpty())
        m_latestScanJob.insert(m_currentScanProfileId, ++m_scanJobCounter);
    m_scanWorker->requestCancel();
    notify(title(), tr("スキャンのキャンセルを要求しました"));
    emit scanStatusChanged();
}

void WatchService::onDirectoryChanged(const QString &path)
{
    const QList<WatchProfile> list = profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (p.enabled && (watchPathIsUnder(path, p.watchFolder, true) || watchPathsAreSame(path, p.watchFolder)))
            m_dirtyProfileIds.insert(p.id);
    }
    if (!m_dirtyProfileIds.isEmpty())
        m_scanDebounceTimer->start();
}

void WatchService::onScanDebounce()
{
    const QSet<QString> dirty = std::exchange(m_dirtyProfileIds, {});
    for (const QString &id : dirty) {
        const WatchProfile p = profiles()->profileById(id);
        if (!p.id.isEmpty() && p.enabled && p.isConfigured())
            requestScan(p, WatchScanKind::Normal);
    }
}

void WatchService::requestManualScan(const QString &profileId, WatchScanKind kind)
{
    const WatchProfile p = profiles()->profileById(profileId);
    if (!p.enabled || !p.isConfigured()) {
        notify(title(), tr("有効な監視プロファイルを選択してください。"));
        return;
    }
    if (kind != WatchScanKind::Normal && kind != WatchScanKind::IncludeExisting) {
        requestScan(p, WatchScanKind::Normal);
        return;
    }
    requestScan(p, kind);
    notify(title(), kind == WatchScanKind::IncludeExisting
                        ? tr("既存ファイルも対象にしてスキャンを開始しました（%1）").arg(p.name)
                        : tr("今すぐスキャンを開始しました（%1）").arg(p.name));
    emit scanStatusChanged();
}

QList<WatchScanStatusSnapshot> WatchService::scanStatusSnapshots() const
{
    QList<WatchScanStatusSnapshot> out;
    const qint64 now = nowMs();
    const QList<WatchProfile> list = profiles()->profiles();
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
        const QString name = profiles()->profileById(m_currentScanProfileId).name;
        const QString part = name.isEmpty() ? QString() : QStringLiteral(" — %1").arg(name);
        return tr("スキャン中%1（検出 %2）").arg(part).arg(m_currentScanFound);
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

// --- execution ---------------------------------------------------------------

void WatchService::maybeExecute()
{
    if (!m_executingPaths.isEmpty() || !m_heldProfileIds.isEmpty() || profiles()->isPaused())
        return;
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (manager->isRunning() || manager->isPlanning())
        return;
    if (m_queueRunner && m_queueRunner->isRunning())
        return;
    const QList<WatchProfile> list = profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (!p.enabled || !p.isConfigured() || sameFolders(p))
            continue;
        const QStringList ready = m_candidateStore.readyPaths(p.id);
        if (ready.isEmpty())
            continue;
        if (p.executionMode == WatchExecutionMode::Preview)
            runPreview(p, ready);
        else
            startReservation(p, ready);
        return;
    }
}

void WatchService::confirmDeferredManualExecute()
{
    m_heldProfileIds.clear();
    emit scanStatusChanged();
    evaluateStability();
    maybeExecute();
}

void WatchService::previewReadyCandidates()
{
    if (!m_executingPaths.isEmpty())
        return;
    const QList<WatchProfile> list = profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (!p.enabled || !p.isConfigured())
            continue;
        const QStringList ready = m_candidateStore.readyPaths(p.id);
        if (ready.isEmpty())
            continue;
        // Only this profile's hold ends: others stay held until they are
        // previewed or confirmed.
        m_heldProfileIds.remove(p.id);
        emit scanStatusChanged();
        runPreview(p, ready);
        return;
    }
    notify(title(), tr("プレビュー可能な Ready 候補がありません。"));
}

void WatchService::runPreview(const WatchProfile &profile, const QStringList &paths)
{
    if (!m_scanWorker)
        return;
    for (const QString &path : paths)
        m_candidateStore.setState(path, WatchCandidateState::Planning, QString());
    m_executingPaths = paths;
    m_executingProfileId = profile.id;
    ++m_previewJobCounter;
    m_previewRunning = true;
    notify(title(), tr("プレビューを開始しました（%1 件）").arg(paths.size()));
    emit candidatesChanged();
    QMetaObject::invokeMethod(m_scanWorker, "preview", Qt::QueuedConnection, Q_ARG(quint64, m_previewJobCounter),
                              Q_ARG(WatchProfile, profile), Q_ARG(QList<QString>, paths));
}

void WatchService::onPreviewFinished(quint64 jobId, const QString &profileId, bool ok, int count,
                                     const QString &message, const QList<QString> &paths)
{
    if (jobId != m_previewJobCounter || !m_previewRunning)
        return;
    WatchProfile profile = profiles()->profileById(profileId);
    if (profile.id.isEmpty())
        profile.id = profileId;
    QString note;
    int success = 0;
    int failed = 0;
    for (const QString &path : paths)
        m_candidateStore.setState(path, ok ? WatchCandidateState::PreviewCompleted : WatchCandidateState::Failed,
                                  message);
    if (ok) {
        note = tr("プレビューのみ（ファイルは移動していません）");
        success = count;
    } else {
        note = message;
        failed = int(paths.size());
    }
    recordHistory(profile, success, 0, failed, 0, 0, note);
    notify(title(), ok ? tr("プレビュー完了: %1 件").arg(count) : tr("プレビュー失敗"));
    m_executingPaths.clear();
    m_previewRunning = false;
    m_persistTimer->start();
    emit candidatesChanged();
    emit historyChanged();
}

void WatchService::startReservation(const WatchProfile &profile, const QStringList &paths)
{
    if (!m_queueRunner)
        return;
    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.sourcePaths = paths;
    item.destinationDir = profile.destinationFolder;
    item.sourceDisplay = profile.watchFolder;
    item.destinationDisplay = profile.destinationFolder;
    item.operation = profile.executionMode == WatchExecutionMode::Move ? TransferOperation::Move
                                                                       : TransferOperation::Copy;
    item.conflictPolicy = profile.conflictPolicy;
    item.applySortRules = true;
    item.selectedRuleSetIds = profile.ruleSetIds;
    item.recoveredFromUnfinished = false;
    SortRuleSnapshot::captureFromSavedFiles(profile.ruleSetIds, &item.recoveredRuleSets,
                                            &item.recoveredDictionaries);
    item.autoWatchJob = true;
    item.autoWatchProfileId = profile.id;
    item.autoWatchProfileName = profile.name;
    item.jobTitle = title();

    for (const QString &path : paths)
        m_candidateStore.setState(path, WatchCandidateState::Planning, QString());
    m_executingPaths = paths;
    m_executingProfileId = profile.id;
    m_previewRunning = false;
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    manager->setProgressWindowSuppressed(true);
    manager->setJobTitle(item.jobTitle);
    notify(item.jobTitle, tr("%1: %2 件を処理します").arg(profile.name).arg(paths.size()));

    m_startingReservation = true;
    m_reservationEndedInStart = false;
    m_queueRunner->start({item}, TransferPostAction::None, m_ruleRepository, nullptr, nullptr);
    m_startingReservation = false;
    if (m_reservationEndedInStart) {
        // The end was reported inside start (a job refused or failed before
        // any transfer): its final states stand.
    } else if (m_queueRunner && m_queueRunner->isRunning()) {
        for (const QString &path : paths)
            m_candidateStore.setState(path, WatchCandidateState::Transferring, QString());
    } else {
        for (const QString &path : paths)
            m_candidateStore.setState(path, WatchCandidateState::Ready, QString());
        m_executingPaths.clear();
        manager->setProgressWindowSuppressed(false);
        manager->setJobTitle(QString());
    }
    m_persistTimer->start();
    emit candidatesChanged();
}

void WatchService::onReservationFinished(bool ok, bool cancelled, const QString &message)
{
    Q_UNUSED(ok);
    if (m_executingPaths.isEmpty() || m_previewRunning)
        return;
    if (m_startingReservation)
        m_reservationEndedInStart = true;
    WatchProfile profile = profiles()->profileById(m_executingProfileId);
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    // The manager empties its outcome list when a planning or transfer run
    // starts, so these are this job's own (none when it ended before any
    // transfer: every file then fails with the runner's message).
    const QList<TransferFileOutcome> outcomes = manager->lastFileOutcomes();
    const WatchOutcomeCounts counts = watchApplyFileOutcomes(&m_candidateStore, m_executingPaths, outcomes,
                                                             profile.executionMode, cancelled, message);
    recordHistory(profile, counts.successCount, counts.skippedCount, counts.failedCount, counts.sourceChangedCount,
                  counts.deletedSourceCount, message);
    notify(title(), cancelled ? tr("キャンセルしました")
                              : tr("完了: 成功 %1 / スキップ %2 / 変化 %3 / 失敗 %4")
                                    .arg(counts.successCount)
                                    .arg(counts.skippedCount)
                                    .arg(counts.sourceChangedCount)
                                    .arg(counts.failedCount));
    m_executingPaths.clear();
    manager->setProgressWindowSuppressed(false);
    manager->setJobTitle(QString());
    // Saved at once: a crash now must not bring a moved file back as Ready.
    persistStateNow();
    emit candidatesChanged();
    emit historyChanged();
}

void WatchService::recordHistory(const WatchProfile &profile, int success, int skipped, int failed,
                                 int sourceChanged, int deletedSource, const QString &message)
{
    WatchHistoryEntry entry;
    entry.timestamp = QDateTime::currentDateTime();
    entry.profileName = profile.name;
    entry.watchFolder = profile.watchFolder;
    entry.destinationFolder = profile.destinationFolder;
    entry.ruleSetIds = profile.ruleSetIds;
    entry.executionMode = profile.executionMode;
    entry.successCount = success;
    entry.skippedCount = skipped;
    entry.failedCount = failed;
    entry.sourceChangedCount = sourceChanged;
    entry.deletedSourceCount = deletedSource;
    entry.message = message;
    WatchHistoryStore::append(entry);
}

void WatchService::requeuePreviewCompletedForModes()
{
    bool any = false;
    const QList<WatchProfile> list = profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (p.enabled && m_candidateStore.requeuePreviewCompleted(p.id, p.executionMode) > 0)
            any = true;
    }
    if (any)
        m_persistTimer->start();
}

void WatchService::reloadProfiles()
{
    profiles()->load();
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
        const WatchProfile p = profiles()->profileById(id);
        if (p.id.isEmpty() || !p.enabled || !p.isConfigured())
            endStartupWait(id);
    }
    const QSet<QString> held = m_heldProfileIds;
    for (const QString &id : held) {
        if (profiles()->profileById(id).id.isEmpty())
            m_heldProfileIds.remove(id);
    }
    if (m_running) {
        int requested = 0;
        const QList<WatchProfile> list = profiles()->profiles();
        for (const WatchProfile &p : list) {
            if (p.enabled && p.isConfigured()) {
                requestScan(p, WatchScanKind::Normal);
                ++requested;
            }
        }
        if (requested > 0)
            notify(title(), tr("監視を開始しました（%1 件のプロファイルをスキャン中）").arg(requested));
    }
    emit candidatesChanged();
    emit scanStatusChanged();
}
