// The execution half of WatchService: ready candidates previewed or filed
// through the reservation queue, their outcomes and the history they leave.

#include "watch/WatchService.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/UnsettledPlacements.h"
#include "platform/NativePath.h"
#include "platform/OwnerThreadRelay.h"
#include "platform/ShareCallGuard.h"
#include "reservations/TransferReservationItem.h"
#include "sortrules/SortRuleSnapshot.h"
#include "transfer/engine/OwnedPartialSearch.h"
#include "watch/WatchApplyFileOutcomes.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchHistoryEntry.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchPathSafety.h"
#include "watch/WatchScanWorker.h"
#include "watch/WatchServiceInternal.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// What a look at a profile's folder finds: 0 for a folder there, else the
// error (ENOTDIR for something else in its place).
int folderLookError(const QString &absolute)
{
    struct stat st;
    if (::stat(NativePath::encode(absolute).constData(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

} // namespace

void WatchService::maybeExecute()
{
    // Noted on every tick, a run going or not: a recording ready while
    // another profile's run goes has waited since then.
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    QHash<QString, QStringList> readyByProfile;
    QStringList inStoreOrder;
    for (const WatchProfile &p : list) {
        if (!p.enabled)
            continue;
        // Nothing ready is the usual answer on a tick, and the cheap one: the
        // folder checks below resolve paths on the file system.
        QStringList ready = m_candidateStore.readyPaths(p.id);
        // A recording an interrupted job had put in place waits until that
        // is settled: filed now, it would be filed a second time.
        ready.removeIf([](const QString &path) { return UnsettledPlacements::holds(path); });
        if (ready.isEmpty())
            continue;
        readyByProfile.insert(p.id, ready);
        inStoreOrder.append(p.id);
    }
    m_turns.noteReady(readyByProfile, nowMs());

    if (!m_executingPaths.isEmpty() || !m_heldProfileIds.isEmpty() || WatchServiceInternal::profiles()->isPaused())
        return;
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (manager->isRunning() || manager->isPlanning())
        return;
    if (m_queueRunner && m_queueRunner->isRunning())
        return;
    // The profile whose ready recordings have waited longest goes first, so
    // one that always has some cannot keep the others waiting.
    for (const QString &id : m_turns.order(inStoreOrder)) {
        const auto p = std::find_if(list.cbegin(), list.cend(), [&id](const WatchProfile &w) { return w.id == id; });
        if (!p->isConfigured() || WatchServiceInternal::sameFolders(*p))
            continue;
        // A job on a share that does not answer would hold every later one
        // up behind it: it waits until the share answers.
        if (folderNotAnswering(*p))
            continue;
        // A sample on its way that may make another of its recordings ready
        // is waited for (a share's call or two), so one run takes them all.
        if (sampleMayReady(p->id))
            return;
        m_turns.served(p->id, nowMs());
        if (p->executionMode == WatchExecutionMode::Preview)
            runPreview(*p, readyByProfile.value(id));
        else
            startReservation(*p, readyByProfile.value(id));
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
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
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
    notify(WatchServiceInternal::title(), tr("プレビュー可能な Ready 候補がありません。"));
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
    notify(WatchServiceInternal::title(), tr("プレビューを開始しました（%1 件）").arg(paths.size()));
    emit candidatesChanged();
    QMetaObject::invokeMethod(m_scanWorker, "preview", Qt::QueuedConnection, Q_ARG(quint64, m_previewJobCounter),
                              Q_ARG(WatchProfile, profile), Q_ARG(QList<QString>, paths));
}

void WatchService::onPreviewFinished(quint64 jobId, const QString &profileId, bool ok, int count,
                                     const QString &message, const QList<QString> &paths)
{
    if (jobId != m_previewJobCounter || !m_previewRunning)
        return;
    WatchProfile profile = WatchServiceInternal::profiles()->profileById(profileId);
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
    // Its recordings that came meanwhile wait behind the other profiles'.
    m_turns.served(profileId, nowMs());
    recordHistory(profile, success, 0, failed, 0, 0, note);
    notify(WatchServiceInternal::title(), ok ? tr("プレビュー完了: %1 件").arg(count) : tr("プレビュー失敗"));
    m_executingPaths.clear();
    m_previewRunning = false;
    scanAfterJob();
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
    item.jobTitle = WatchServiceInternal::title();

    for (const QString &path : paths)
        m_candidateStore.setState(path, WatchCandidateState::Planning, QString());
    m_executingPaths = paths;
    m_executingProfileId = profile.id;
    m_previewRunning = false;
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    manager->setProgressWindowSuppressed(true);
    manager->setJobTitle(item.jobTitle);
    notify(item.jobTitle, tr("%1: %2 件を処理します").arg(profile.name, QString::number(paths.size())));

    yieldScanToJob();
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
        scanAfterJob();
    }
    m_persistTimer->start();
    emit candidatesChanged();
}

void WatchService::onReservationFinished(bool ok, bool cancelled, const QString &message)
{
    Q_UNUSED(ok);
    if (m_executingPaths.isEmpty() || m_previewRunning || m_finishingJob)
        return;
    if (m_startingReservation)
        m_reservationEndedInStart = true;
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    // The manager empties its outcome list when a planning or transfer run
    // starts, so these are this job's own (none when it ended before any
    // transfer: every file then fails with the runner's message).
    const QList<TransferFileOutcome> outcomes = manager->lastFileOutcomes();
    const QStringList paths = m_executingPaths;
    // The files' canonical forms and the done ones' metadata wait for the
    // share they lie on, one look after the other: on a share they are
    // looked up on its own thread, and the job ends when they are back. Its
    // paths stay busy meanwhile, so no run takes them again. A share that
    // takes no call now (one that does not answer) is not asked: its looks
    // count as not answered, as a guarded call would answer them.
    QString share;
    for (const QString &path : paths) {
        share = ShareCallGuard::shareOf(WatchPathRules::absoluteText(path));
        if (!share.isEmpty())
            break;
    }
    if (share.isEmpty()) {
        finishJob(paths, outcomes, watchLookAtFileOutcomes(paths, outcomes), cancelled, message);
        return;
    }
    std::shared_ptr<OwnerThreadRelay> relay = m_relay;
    WatchService *self = this;
    m_finishingJob = true;
    const quint64 job = ++m_finishLooksJob;
    // Whether the profile's folders are there is looked at beside the files,
    // on this thread of the share's and however slowly it answers: a job that
    // failed because its share went away decides by it whether its
    // recordings wait for the share.
    const WatchProfile profile = WatchServiceInternal::profiles()->profileById(m_executingProfileId);
    const QStringList folders = {WatchPathRules::absoluteText(profile.destinationFolder),
                                 WatchPathRules::absoluteText(profile.watchFolder)};
    const bool posted = ShareCallGuard::post(share, [relay, self, share, job, paths, outcomes, cancelled, message,
                                                     folders] {
        WatchFileOutcomeLooks looks = watchLookAtFileOutcomes(paths, outcomes);
        for (const QString &folder : folders) {
            if (folder.isEmpty())
                continue;
            const std::optional<int> error =
                ShareCallGuard::call<int>(folder, [folder] { return folderLookError(folder); });
            if (error)
                looks.folderErrors.insert(folder, *error);
        }
        ShareCallGuard::noteAnswer(share);
        relay->deliver([self, job, paths, outcomes, looks, cancelled, message] {
            if (self->m_finishingJob && self->m_finishLooksJob == job)
                self->finishJob(paths, outcomes, looks, cancelled, message);
            else
                self->settleLateLooks(looks);
        });
    });
    if (!posted) {
        qDebug().noquote() << "[WATCH] the share" << share
                           << "takes no call now: the filed files' metadata counts as not answered";
        finishJob(paths, outcomes, watchLookAtFileOutcomes(paths, outcomes, false), cancelled, message);
        return;
    }
    // The looks have the share's limit: once its queue does not answer (a
    // share stopped meanwhile, or a call ahead of them that never returns),
    // the job ends without them, so the other profiles file; what is left
    // is settled when the looks come back.
    auto *limit = new QTimer(this);
    limit->setInterval(250);
    connect(limit, &QTimer::timeout, this, [this, limit, job, share, paths, outcomes, cancelled, message] {
        if (!m_finishingJob || m_finishLooksJob != job) {
            limit->deleteLater();
            return;
        }
        if (ShareCallGuard::queueAnswers(share))
            return;
        limit->deleteLater();
        qWarning().noquote() << QStringLiteral("[WATCH] the share %1 does not answer: the job ends without the look "
                                               "at its filed files, which is settled when the share answers")
                                    .arg(share);
        finishJob(paths, outcomes, watchLookAtFileOutcomes(paths, outcomes, false), cancelled, message);
    });
    limit->start();
}

int WatchService::waitForFoldersOutOfReach(const WatchProfile &profile, const WatchFileOutcomeLooks &looks)
{
    const QStringList &paths = looks.paths;
    // A job that failed because its share or destination was out of reach
    // (a share's daemon that died, a link that broke, a share not mounted
    // or not answering) failed nothing of the recordings': they wait and
    // are filed once the folder is there again, also after a restart. A
    // failure of the recording's own, with its folders there, stays.
    QString reason;
    QString folder = shareGoneFolder(profile);
    if (!folder.isEmpty())
        reason = tr("共有がマウントされていません");
    for (const QString &candidate : {profile.destinationFolder, profile.watchFolder}) {
        if (!reason.isEmpty())
            break;
        const QString absolute = WatchPathRules::absoluteText(candidate);
        if (absolute.isEmpty())
            continue;
        // Looked at beside the job's last looks, on the share's thread; a
        // local folder (or one those looks did not reach: its share's queue
        // did not answer them) here, on a share at most the GUI thread's wait.
        const auto looked = looks.folderErrors.constFind(absolute);
        const std::optional<int> error =
            looked != looks.folderErrors.cend()
                ? std::optional<int>(*looked)
                : ShareCallGuard::call<int>(absolute, [absolute] { return folderLookError(absolute); });
        if (!error) {
            if (ShareCallGuard::answers(absolute))
                continue; // only slow: nothing known
            reason = tr("応答がありません");
        } else if (*error == ENOENT || *error == ENOTDIR || OwnedPartialSearch::isShareGoneError(*error)) {
            reason = QString::fromLocal8Bit(std::strerror(*error));
        } else {
            continue;
        }
        folder = candidate;
        break;
    }
    if (reason.isEmpty())
        return 0;
    int waiting = 0;
    for (const QString &path : paths) {
        WatchCandidate *candidate = m_candidateStore.find(path);
        if (!candidate || candidate->state != WatchCandidateState::Failed)
            continue;
        m_candidateStore.setState(path, WatchCandidateState::WaitingStable,
                                  tr("フォルダに届きません（%1）: %2").arg(reason, folder));
        candidate = m_candidateStore.find(path);
        if (candidate)
            candidate->stableHits = 0;
        ++waiting;
    }
    if (waiting > 0)
        qWarning().noquote() << QStringLiteral("[WATCH] a folder of a profile is out of reach (%1): its %2 recordings "
                                               "wait for it: profile \"%3\", folder %4")
                                    .arg(reason, QString::number(waiting), profile.name, folder);
    return waiting;
}

void WatchService::settleLateLooks(const WatchFileOutcomeLooks &looks)
{
    // The job ended without these: its done files were left completed,
    // without their size and time. A file still so takes them now (a
    // copied one enters the baseline, one found gone leaves).
    bool changed = false;
    for (auto it = looks.doneStats.constBegin(); it != looks.doneStats.constEnd(); ++it) {
        const std::optional<NativeStat> &st = it.value();
        WatchCandidate *candidate = m_candidateStore.find(it.key());
        if (!st || !candidate || candidate->state != WatchCandidateState::Completed)
            continue;
        if (st->ok)
            m_candidateStore.markBaseline(it.key(), candidate->profileId, st->size, st->modifiedMs, st->device);
        else
            m_candidateStore.remove(it.key());
        changed = true;
    }
    if (!changed)
        return;
    m_persistTimer->start();
    emit candidatesChanged();
}

void WatchService::finishJob(const QStringList &paths, const QList<TransferFileOutcome> &outcomes,
                             const WatchFileOutcomeLooks &looks, bool cancelled, const QString &message)
{
    m_finishingJob = false;
    if (m_executingPaths != paths)
        return; // not this job's (never so: a job ends once)
    WatchProfile profile = WatchServiceInternal::profiles()->profileById(m_executingProfileId);
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    WatchOutcomeCounts counts = watchApplyFileOutcomes(&m_candidateStore, paths, outcomes, looks,
                                                       profile.executionMode, cancelled, message);
    if (counts.failedCount > 0 && !cancelled)
        counts.failedCount -= waitForFoldersOutOfReach(profile, looks);
    m_turns.served(m_executingProfileId, nowMs());
    // A recording whose source was kept on purpose is named, with why: the
    // run's own summary does not say which.
    QString told = message;
    if (!counts.keptChanged.isEmpty())
        told += QLatin1Char('\n') + tr("移動中に変更されたため移動元を残しました: %1").arg(counts.keptChanged.join(QStringLiteral("、")));
    if (!counts.keptUnproven.isEmpty())
        told += QLatin1Char('\n')
                + tr("前回中断した移動の移動元が読み取った時のままか確かめられないため、移動先に置いたまま移動元を残しました: %1")
                      .arg(counts.keptUnproven.join(QStringLiteral("、")));
    recordHistory(profile, counts.successCount, counts.skippedCount, counts.failedCount, counts.sourceChangedCount,
                  counts.deletedSourceCount, told.trimmed());
    notify(WatchServiceInternal::title(), cancelled ? tr("キャンセルしました")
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
    scanAfterJob();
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
    const QList<WatchProfile> list = WatchServiceInternal::profiles()->profiles();
    for (const WatchProfile &p : list) {
        if (p.enabled && m_candidateStore.requeuePreviewCompleted(p.id, p.executionMode) > 0)
            any = true;
    }
    if (any)
        m_persistTimer->start();
}
