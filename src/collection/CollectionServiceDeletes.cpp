#include "collection/CollectionService.h"
#include "collection/CollectionServiceInternal.h"

#include "collection/CollectionPendingDelete.h"
#include "collection/CollectionPlanner.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionStateStore.h"
#include "lan/service/LanTransferManager.h"
#include "platform/NativeDirectoryReader.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kCollectionServiceDeletesLimitMs = 60000;

QString collectionServiceDeletesParent(const QString &path)
{
    const qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    return at > 0 ? path.left(at) : QString();
}

} // namespace

// Matches each outcome with its plan item and decides which copies are
// verified: outcome done and the file here of the size the peer listed.
// In move mode the verified ones are written down as pending before any
// delete goes out, so a crash from here on leaves an owed delete, never a
// second collection.
void CollectionService::settleDownloads(const QList<TransferFileOutcome> &outcomes, bool cancelled)
{
    QHash<QString, int> byPath;
    for (int i = 0; i < m_lastPlan.items.size(); ++i) {
        const CollectionPlanItem &item = m_lastPlan.items.at(i);
        if (!collectionServiceDownloads(item))
            continue;
        byPath.insert(item.localAbsolutePath, i);
        byPath.insert(item.remoteRelativePath, i);
        if (!item.destinationRelativePath.isEmpty())
            byPath.insert(item.destinationRelativePath, i);
    }
    QSet<int> done;
    for (const TransferFileOutcome &outcome : outcomes) {
        int index = byPath.value(QDir::cleanPath(outcome.destinationPath), -1);
        if (index < 0)
            index = byPath.value(CollectionPlanner::normalizeRelativePath(outcome.relativePath), -1);
        if (index < 0)
            continue;
        CollectionPlanItem &item = m_lastPlan.items[index];
        if (outcome.status() != 0) {
            if (outcome.status() == 5)
                item.result = CollectionItemResult::Cancelled;
            else if (outcome.skipReason != TransferSkipReason::None || outcome.status() < 4)
                item.result = CollectionItemResult::Skipped;
            else
                item.result = CollectionItemResult::Failed;
            continue;
        }
        done.insert(index);
    }
    const bool move = m_profile.mode == CollectionMode::Move && m_profile.removeRemoteAfterVerifiedTransfer;
    QList<int> verified;
    for (int i = 0; i < m_lastPlan.items.size(); ++i) {
        CollectionPlanItem &item = m_lastPlan.items[i];
        if (!collectionServiceDownloads(item))
            continue;
        if (!done.contains(i)) {
            if (item.result == CollectionItemResult::None)
                item.result = cancelled ? CollectionItemResult::Cancelled : CollectionItemResult::Failed;
            if (item.result == CollectionItemResult::Skipped)
                ++m_skipped;
            else
                ++m_failed;
            continue;
        }
        const NativeDirectoryReader::Status status = NativeDirectoryReader::statusOf(item.localAbsolutePath, false);
        if (!status.ok || !status.regularFile || (item.remoteSize >= 0 && status.size != item.remoteSize)) {
            item.result = CollectionItemResult::Failed;
            ++m_failed;
            log(QStringLiteral("[Collection] copy not verified: %1").arg(item.localAbsolutePath));
            continue;
        }
        item.result = CollectionItemResult::Transferred;
        m_bytes += std::max<qint64>(0, item.remoteSize);
        if (move) {
            ++m_moved;
            verified.append(i);
        } else {
            ++m_copied;
        }
    }
    if (verified.isEmpty())
        return;
    if (!appendPendingDeleteRecords(verified)) {
        // Without the record a delete must not go out: a crash would forget it.
        log(QStringLiteral("[Collection] pending deletes could not be written; no remote delete is sent"));
        for (int index : verified) {
            m_lastPlan.items[index].result = CollectionItemResult::DeleteFailed;
            ++m_remoteDeleteFailed;
        }
        return;
    }
    if (m_beforeDeletesHook)
        m_beforeDeletesHook();
    if (!m_shareWritable) {
        // The peer would refuse every delete: they stay owed until the share
        // accepts writes and the user retries.
        for (int index : verified) {
            m_lastPlan.items[index].result = CollectionItemResult::PendingDelete;
            ++m_remoteDeleteFailed;
        }
        log(QStringLiteral("[Collection] share is read-only; %1 remote deletes pending").arg(verified.size()));
        return;
    }
    for (int index : verified) {
        const CollectionPlanItem &item = m_lastPlan.items.at(index);
        DeleteJob job;
        job.remoteRelativePath = item.remoteRelativePath;
        job.localAbsolutePath = item.localAbsolutePath;
        job.size = item.remoteSize;
        job.mtimeMs = item.remoteMtimeMs;
        job.itemIndex = index;
        m_deleteQueue.append(job);
    }
}

bool CollectionService::appendPendingDeleteRecords(const QList<int> &itemIndexes)
{
    // One write for the whole run.
    QList<CollectionPendingDelete> records;
    records.reserve(itemIndexes.size());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int index : itemIndexes) {
        const CollectionPlanItem &item = m_lastPlan.items.at(index);
        CollectionPendingDelete record;
        record.profileId = m_profile.id;
        record.executionId = m_runId;
        record.peerDeviceId = m_profile.peerDeviceId;
        record.shareId = m_profile.shareId;
        record.remoteRelativePath = item.remoteRelativePath;
        record.localAbsolutePath = item.localAbsolutePath;
        record.remoteSize = item.remoteSize;
        record.remoteMtimeMs = item.remoteMtimeMs;
        record.createdAt = now;
        records.append(record);
    }
    return CollectionStateStore::appendPendingDeletes(records);
}

bool CollectionService::retryPendingDeletes(const QString &profileId)
{
    if (m_running)
        return false;
    initialize();
    const CollectionProfile profile = CollectionProfileStore::instance()->profileById(profileId);
    if (profile.id.isEmpty())
        return false;
    QList<DeleteJob> jobs;
    bool stateOk = true;
    const QList<CollectionPendingDelete> records = CollectionStateStore::pendingDeletesForProfile(profileId, &stateOk);
    if (!stateOk) {
        log(QStringLiteral("[Collection] retry refused: state file unusable"));
        return false;
    }
    for (const CollectionPendingDelete &record : records) {
        // Only a record whose copy is still here as it was verified may cost
        // the peer its file.
        const NativeDirectoryReader::Status status = NativeDirectoryReader::statusOf(record.localAbsolutePath, false);
        if (!status.ok || !status.regularFile || status.size != record.remoteSize) {
            log(QStringLiteral("[Collection] retry skipped, local copy missing or changed: %1")
                    .arg(record.localAbsolutePath));
            continue;
        }
        DeleteJob job;
        job.remoteRelativePath = CollectionPlanner::normalizeRelativePath(record.remoteRelativePath);
        job.localAbsolutePath = record.localAbsolutePath;
        job.size = record.remoteSize;
        job.mtimeMs = record.remoteMtimeMs;
        jobs.append(job);
    }
    if (jobs.isEmpty()) {
        log(QStringLiteral("[Collection] no pending deletes to retry"));
        return false;
    }
    // The plan on show stays; the retry's history counts no scan.
    const CollectionScanResult shown = m_lastPlan;
    const bool shownExecuted = m_lastPlanExecuted;
    beginRun(profile, false, false);
    m_lastPlan = shown;
    m_lastPlanExecuted = shownExecuted;
    m_retryOnly = true;
    m_deleteQueue = jobs;
    return true;
}

void CollectionService::startDeletes()
{
    if (m_retryOnly && !m_shareWritable) {
        m_remoteDeleteFailed = int(m_deleteQueue.size());
        m_deleteQueue.clear();
        recordHistory(tr("共有フォルダが読み取り専用のため削除できません。"));
        endRun(false, tr("共有フォルダが読み取り専用のため削除できません。"));
        return;
    }
    if (m_deleteQueue.isEmpty()) {
        startFolderCleanup();
        return;
    }
    setStage(Stage::Deleting);
    sendNextDelete();
}

void CollectionService::sendNextDelete()
{
    if (m_cancelRequested || m_deleteQueue.isEmpty()) {
        m_stageTimer->stop();
        if (m_cancelRequested) {
            // What was not sent stays pending.
            for (const DeleteJob &job : std::as_const(m_deleteQueue)) {
                if (job.itemIndex >= 0)
                    m_lastPlan.items[job.itemIndex].result = CollectionItemResult::PendingDelete;
            }
            m_deleteQueue.clear();
            recordHistory(tr("キャンセルしました。"));
            endRun(false, tr("キャンセルしました。"));
            return;
        }
        startFolderCleanup();
        return;
    }
    m_currentDelete = m_deleteQueue.takeFirst();
    m_deleteRequestId = collectionServiceNewId();
    emitStageProgress(tr("相手PCの元ファイルを削除しています... 残り %1 件").arg(m_deleteQueue.size() + 1));
    QJsonObject payload;
    payload.insert(QStringLiteral("requestId"), m_deleteRequestId);
    payload.insert(QStringLiteral("shareId"), m_profile.shareId);
    payload.insert(QStringLiteral("relativePath"), m_currentDelete.remoteRelativePath);
    payload.insert(QStringLiteral("expectedSize"), double(m_currentDelete.size));
    payload.insert(QStringLiteral("expectedModifiedTime"), double(m_currentDelete.mtimeMs));
    armTimer(kCollectionServiceDeletesLimitMs, tr("相手PCが削除に応答しません。"));
    LanTransferManager::instance()->requestFsOp(m_profile.peerDeviceId, QStringLiteral("delete"), payload);
}

void CollectionService::onFsOpFinished(const LanFsOpResult &result)
{
    if (!m_running)
        return;
    if (m_stage == Stage::Deleting && result.requestId == m_deleteRequestId) {
        m_deleteRequestId.clear();
        m_stageTimer->stop();
        const DeleteJob job = m_currentDelete;
        CollectionItemResult itemResult = CollectionItemResult::DeleteSucceeded;
        // A file already gone was deleted before (a run cut short after
        // its delete); it is not deleted twice, its record just goes.
        if (result.ok || result.errorCode == QLatin1String("item_not_found")) {
            CollectionStateStore::removePendingDelete(m_profile.id, job.remoteRelativePath);
            ++m_deletedCount;
            m_deletedParents.insert(collectionServiceDeletesParent(job.remoteRelativePath));
            log(QStringLiteral("[Collection] remote deleted: %1").arg(job.remoteRelativePath));
        } else if (result.errorCode == QLatin1String("source_changed")) {
            // The peer's file is no longer the one collected: nothing is owed.
            CollectionStateStore::removePendingDelete(m_profile.id, job.remoteRelativePath);
            ++m_sourceChanged;
            itemResult = CollectionItemResult::SkippedChanged;
            log(QStringLiteral("[Collection] remote delete refused, source changed: %1").arg(job.remoteRelativePath));
        } else {
            // The record written before the delete stays.
            ++m_remoteDeleteFailed;
            itemResult = CollectionItemResult::PendingDelete;
            log(QStringLiteral("[Collection] remote delete failed (%1), pending: %2")
                    .arg(result.errorCode, job.remoteRelativePath));
        }
        if (job.itemIndex >= 0 && job.itemIndex < m_lastPlan.items.size())
            m_lastPlan.items[job.itemIndex].result = itemResult;
        sendNextDelete();
        return;
    }
    if (m_stage == Stage::Cleaning && result.requestId == m_deleteRequestId) {
        m_deleteRequestId.clear();
        m_stageTimer->stop();
        if (result.ok) {
            ++m_removedFolders;
            const QString parent = collectionServiceDeletesParent(m_currentFolder);
            if (!parent.isEmpty() && !m_folderQueue.contains(parent) && isBelowRoot(parent))
                m_folderQueue.append(parent);
        } else if (result.errorCode != QLatin1String("directory_not_empty")
                   && result.errorCode != QLatin1String("not_empty")
                   && result.errorCode != QLatin1String("item_not_found")) {
            ++m_failedFolderRemovals;
            log(QStringLiteral("[Collection] source folder not removed (%1): %2").arg(result.errorCode, m_currentFolder));
        }
        sendNextFolderRemoval();
    }
}

bool CollectionService::isBelowRoot(const QString &path) const
{
    const QString root = CollectionPlanner::normalizeRelativePath(m_profile.remoteRelativeRoot);
    if (path.isEmpty())
        return false;
    return root.isEmpty() || path.startsWith(root + QLatin1Char('/'));
}

void CollectionService::startFolderCleanup()
{
    m_folderQueue.clear();
    const bool wanted = m_profile.mode == CollectionMode::Move && m_profile.removeRemoteAfterVerifiedTransfer
                        && m_profile.removeEmptySourceFolders && !m_retryOnly;
    if (wanted) {
        for (const QString &folder : std::as_const(m_deletedParents)) {
            if (isBelowRoot(folder))
                m_folderQueue.append(folder);
        }
    }
    if (m_folderQueue.isEmpty()) {
        complete(true, QString());
        return;
    }
    setStage(Stage::Cleaning);
    emitStageProgress(tr("空になったフォルダを整理しています..."));
    sendNextFolderRemoval();
}

void CollectionService::sendNextFolderRemoval()
{
    if (m_cancelRequested) {
        recordHistory(tr("キャンセルしました。"));
        endRun(false, tr("キャンセルしました。"));
        return;
    }
    if (m_folderQueue.isEmpty()) {
        complete(true, QString());
        return;
    }
    // Deepest first, so a parent is tried after its children.
    std::sort(m_folderQueue.begin(), m_folderQueue.end(), [](const QString &a, const QString &b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    m_currentFolder = m_folderQueue.takeFirst();
    m_deleteRequestId = collectionServiceNewId();
    QJsonObject payload;
    payload.insert(QStringLiteral("requestId"), m_deleteRequestId);
    payload.insert(QStringLiteral("shareId"), m_profile.shareId);
    payload.insert(QStringLiteral("relativePath"), m_currentFolder);
    payload.insert(QStringLiteral("emptyOnly"), true);
    const QString root = CollectionPlanner::normalizeRelativePath(m_profile.remoteRelativeRoot);
    if (!root.isEmpty())
        payload.insert(QStringLiteral("mustBeUnderRelativeRoot"), root);
    armTimer(kCollectionServiceDeletesLimitMs, tr("相手PCが削除に応答しません。"));
    LanTransferManager::instance()->requestFsOp(m_profile.peerDeviceId, QStringLiteral("delete"), payload);
}
