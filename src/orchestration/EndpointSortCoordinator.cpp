#include "orchestration/EndpointSortCoordinator.h"

#include "distribution/SortDistributionEngine.h"
#include "distribution/SubfolderDictionarySet.h"
#include "distribution/TransferPlanningContext.h"
#include "lan/protocol/LanPathSafety.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/protocol/TransferRequest.h"
#include "lan/service/LanTransferManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "platform/PathKey.h"
#include "reservations/TransferReservationItem.h"
#include "sortrules/SortRuleSet.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

namespace {

QString endpointSortThreadHex()
{
    return QString::number(quintptr(QThread::currentThreadId()), 16);
}

QString endpointSortGenericTr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

QString endpointSortPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QDateTime endpointSortTime(qint64 ms)
{
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
}

// Walks one local folder by the bytes of its names. Hidden entries (a name
// with a leading dot) are neither listed nor entered; links to folders are
// not followed; FIFOs, sockets and devices are never opened, since opening a
// FIFO blocks and a device is no recording. Unreadable files are left out.
// False when the walk was cancelled.
bool endpointSortWalk(const QString &folder, const QString &relative,
                      const std::atomic<bool> *cancel, QList<SortInputEntry> *out)
{
    NativeDirectoryReader reader(folder);
    if (!reader.isOpen())
        return true;
    NativeDirectoryReader::Entry entry;
    QList<QPair<QString, QString>> subfolders;
    while (reader.next(entry)) {
        if (entry.name.startsWith('.'))
            continue;
        const QString name = NativePath::decode(entry.name);
        const QString path = endpointSortPath(folder, name);
        const QString rel = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        if (entry.kind == NativeDirectoryReader::Kind::Directory) {
            subfolders.append({path, rel});
            continue;
        }
        if (entry.kind != NativeDirectoryReader::Kind::Regular && entry.kind != NativeDirectoryReader::Kind::Link)
            continue;
        if (cancel && cancel->load())
            return false;
        // A link counts only when it leads to a regular file; it is tested
        // with a stat, never opened.
        const NativeStat st = NativeStat::query(
            path, NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime | NativeStat::BirthTime, true);
        if (!st.ok || !st.regularFile)
            continue;
        if (::access(NativePath::encode(path).constData(), R_OK) != 0)
            continue;
        SortInputEntry input;
        input.name = name;
        input.path = LanPathSafety::toProtocolPath(rel);
        input.localPath = path;
        input.size = st.size;
        input.modified = st.hasModifiedTime ? QDateTime::fromMSecsSinceEpoch(st.modifiedMs) : QDateTime();
        input.created = st.hasBirthTime ? QDateTime::fromMSecsSinceEpoch(st.birthMs) : QDateTime();
        out->append(input);
    }
    for (const auto &sub : std::as_const(subfolders)) {
        if (!endpointSortWalk(sub.first, sub.second, cancel, out))
            return false;
    }
    return true;
}

} // namespace

QList<SortInputEntry> EndpointSortCoordinator::scanLocalFolders(const QList<FileEndpointId> &sources,
                                                                const std::atomic<bool> *cancel)
{
    QList<SortInputEntry> out;
    for (const FileEndpointId &source : sources) {
        if (!source.isLocal() || !source.isFileSystemPath())
            continue;
        const NativeStat st = NativeStat::query(source.path, NativeStat::Type, true);
        if (!st.ok || !st.directory)
            continue;
        if (!endpointSortWalk(source.path, QString(), cancel, &out))
            return {};
    }
    if (cancel && cancel->load())
        return {};
    return out;
}

QString EndpointSortCoordinator::peerLabel(const QString &deviceId)
{
    const QString name = PeerRegistry::instance()->peer(deviceId).displayName.trimmed();
    return name.isEmpty() ? deviceId : name;
}

QString EndpointSortCoordinator::directionLabel(const FileEndpointId &source, const FileEndpointId &destination)
{
    if (source.isLan() && destination.isLocal())
        return endpointSortGenericTr("%1 → このPC").arg(peerLabel(source.deviceId));
    if (source.isLan() && destination.isLan() && source.sameLanDevice(destination))
        return endpointSortGenericTr("%1上").arg(peerLabel(source.deviceId));
    if (source.isLocal() && destination.isLan())
        return endpointSortGenericTr("このPC → %1").arg(peerLabel(destination.deviceId));
    return endpointSortGenericTr("振り分け");
}

namespace {

// A name a peer listed may only be one plain segment, and its path a plain
// relative path: anything else could name a place outside what was asked for.
bool endpointSortEntryIsSafe(const RemoteFileEntry &entry)
{
    const QString name = entry.name;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    return LanPathSafety::isSafeRelativePath(entry.relativePath, nullptr);
}

qint64 endpointSortMs(const QDateTime &time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

} // namespace

EndpointSortCoordinator *EndpointSortCoordinator::instance()
{
    static EndpointSortCoordinator coordinator;
    return &coordinator;
}

EndpointSortCoordinator::EndpointSortCoordinator()
{
    qRegisterMetaType<TransferProgressState>("TransferProgressState");
    LanTransferManager *manager = LanTransferManager::instance();
    connect(manager, &LanTransferManager::enumerateFilesReceived, this, [this](const LanEnumerateFilesResult &result) {
        if (m_busy && m_enumeratePending && m_enumerateIds.contains(result.requestId))
            onEnumerate(result);
    });
    connect(manager, &LanTransferManager::transferFinished, this, &EndpointSortCoordinator::onTransferFinished);
    connect(manager, &LanTransferManager::progressUpdated, this, &EndpointSortCoordinator::onLanTransferProgress);
    connect(manager, &LanTransferManager::browseReady, this, &EndpointSortCoordinator::onBrowseReady);
    connect(manager, &LanTransferManager::browseDisconnected, this, &EndpointSortCoordinator::onBrowseDisconnected);
    FileEndpointOps *ops = FileEndpointOps::instance();
    connect(ops, &FileEndpointOps::finished, this,
            [this](const QString &requestId, bool ok, const QString &errorCode, const QString &message) {
                onServerSideFinished(requestId, ok, errorCode, message);
            });
    connect(ops, &FileEndpointOps::progress, this, &EndpointSortCoordinator::onServerSideProgress);
}

QString EndpointSortCoordinator::unreachableMessage(const QString &peer)
{
    return tr("%1へ接続できません。").arg(peer);
}

QString EndpointSortCoordinator::cancelledMessage()
{
    return tr("振り分けをキャンセルしました。");
}

// ---- start and routing --------------------------------------------------------

QString EndpointSortCoordinator::start(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                                       bool move, const QJsonArray &ruleSets, const QJsonArray &dictionaries,
                                       TransferConflictPolicy conflictPolicy)
{
    if (isBusy()) {
        qWarning().noquote() << QStringLiteral("[Sort] start refused: already busy request=%1")
                                    .arg(m_busy ? m_requestId : m_heldJobs.value(0));
        return QString();
    }
    if (m_holdJobs) {
        const QString held = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_heldJobs.append(held);
        return held;
    }
    m_cancelRequested.store(false);
    m_sources = sources;
    m_destination = destination;
    m_move = move;
    m_conflictPolicy = conflictPolicy;
    m_ruleSets = ruleSets;
    m_dictionaries = dictionaries;
    m_tasks.clear();
    m_skippedSourcePaths.clear();
    m_transferRequestId.clear();
    m_serverSideRequestId.clear();
    ++m_jobGeneration;
    m_lanTransferActive = false;
    m_rulePlanningActive = false;
    m_planningStarted = false;
    m_enumeratePending = false;
    m_serverSideWaitingBrowse = false;
    m_browseRetries = 0;
    m_safeFolders.clear();
    m_lastJournalPhase.clear();
    m_requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_busy = true;
    const QString requestId = m_requestId;

    const QString journalPeer = !sources.isEmpty() ? (sources.first().isLan() ? sources.first().deviceId : QString())
                                                   : destination.deviceId;
    writeJournalPhase(QStringLiteral("enumerating"), m_requestId, journalPeer);
    markPlanningStarted();

    if (sources.isEmpty() || !destination.isValid()) {
        complete(false, tr("振り分け元または振り分け先が指定されていません。"));
        return requestId;
    }
    for (const FileEndpointId &source : sources) {
        if (!source.isValid()) {
            complete(false, tr("振り分け元または振り分け先が指定されていません。"));
            return requestId;
        }
    }
    const FileEndpointId &first = sources.first();
    for (const FileEndpointId &source : sources) {
        // LAN sources must lie on one share of one device: the listing, the
        // transfer and the removal all name the first source's share, so a
        // folder of another share would be looked up in the wrong place.
        const bool sameKind = source.isLan() == first.isLan();
        const bool sameLan = !first.isLan()
                             || (source.deviceId == first.deviceId && source.shareId == first.shareId);
        if (!sameKind || !sameLan) {
            complete(false, tr("混在した振り分け元は扱えません。"));
            return requestId;
        }
    }

    LanTransferManager *manager = LanTransferManager::instance();
    const QString peer = first.isLan() ? first.deviceId : (destination.isLan() ? destination.deviceId : QString());
    if (first.isLan() && destination.isLan() && !first.sameLanDevice(destination)) {
        complete(false, tr("異なるLAN端末同士の振り分けは、このバージョンでは未対応です。"));
        return requestId;
    }
    if (!peer.isEmpty() && (!manager->isInitialized() || !PeerRegistry::instance()->contains(peer))) {
        // Nobody to ask: without the LAN service or without a pairing the
        // job could only wait for an answer that never comes.
        complete(false, unreachableMessage(peerLabel(peer)));
        return requestId;
    }
    if (!peer.isEmpty())
        holdBrowseSession(peer);

    if (first.isLocal()) {
        startLocalScan();
    } else if (destination.isLocal()) {
        startRemoteEnumerate();
    } else {
        emit logLine(QStringLiteral("[Sort] same LAN device; server-side sortDistribute (no LAN file body)"));
        startServerSideSort();
    }
    return requestId;
}

void EndpointSortCoordinator::holdBrowseSession(const QString &deviceId)
{
    releaseBrowseSession();
    m_browseHolder = new QObject(this);
    m_heldBrowseDevice = deviceId;
    LanTransferManager::instance()->openBrowseSession(deviceId, m_browseHolder);
}

void EndpointSortCoordinator::releaseBrowseSession()
{
    if (!m_browseHolder)
        return;
    LanTransferManager::instance()->closeBrowseSession(m_heldBrowseDevice, m_browseHolder);
    delete m_browseHolder;
    m_browseHolder = nullptr;
    m_heldBrowseDevice.clear();
}

void EndpointSortCoordinator::markPlanningStarted()
{
    m_planningStarted = true;
    qInfo().noquote() << QStringLiteral("[Sort] new job phase=EnumeratingSource requestId=%1 sources=%2 dest=%3")
                             .arg(m_requestId,
                                  m_sources.isEmpty() ? QStringLiteral("(none)") : m_sources.first().toString(),
                                  m_destination.toString());
    const bool lanFirst = !m_sources.isEmpty() && m_sources.first().isLan();
    emitPlanningProgress(PlanningPhase::Enumerating,
                         lanFirst ? tr("%1 の対象ファイルを確認中...").arg(sourcePeerLabel())
                                  : tr("このPCの対象ファイルを確認中..."),
                         0, 0);
}

// ---- listing ------------------------------------------------------------------

void EndpointSortCoordinator::startLocalScan()
{
    const int generation = m_jobGeneration;
    const QList<FileEndpointId> sources = m_sources;
    std::atomic<bool> *cancel = &m_cancelRequested;
    auto *watcher = new QFutureWatcher<QList<SortInputEntry>>(this);
    connect(watcher, &QFutureWatcher<QList<SortInputEntry>>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const QList<SortInputEntry> entries = watcher->result();
        if (!m_busy || m_jobGeneration != generation)
            return;
        if (m_cancelRequested.load()) {
            complete(false, tr("転送準備をキャンセルしました。"));
            return;
        }
        if (entries.isEmpty()) {
            complete(false, tr("対象ファイルがありません。"));
            return;
        }
        planAndExecute(entries);
    });
    watcher->setFuture(QtConcurrent::run([sources, cancel] { return scanLocalFolders(sources, cancel); }));
}

void EndpointSortCoordinator::startRemoteEnumerate()
{
    const FileEndpointId &first = m_sources.first();
    QJsonArray folders;
    for (const FileEndpointId &source : std::as_const(m_sources))
        folders.append(LanPathSafety::toProtocolPath(source.path));
    const QJsonObject payload{{QStringLiteral("requestId"), m_requestId},
                              {QStringLiteral("shareId"), first.shareId},
                              {QStringLiteral("sourceFolders"), folders}};
    emit logLine(QStringLiteral("[Sort] remote enumerate started request=%1 share=%2 folders=%3 thread=%4")
                     .arg(m_requestId, first.shareId)
                     .arg(folders.size())
                     .arg(endpointSortThreadHex()));
    m_enumeratePending = true;
    m_enumeratePayload = payload;
    m_enumerateIds = {m_requestId};
    LanTransferManager::instance()->requestEnumerateFiles(first.deviceId, payload);
}

void EndpointSortCoordinator::onEnumerate(const LanEnumerateFilesResult &result)
{
    if (!result.complete) {
        int received = result.receivedCount;
        int total = result.totalCount;
        if (received <= 0)
            received = total;
        if (total <= 0)
            total = received;
        emitPlanningProgress(PlanningPhase::Enumerating,
                             tr("%1 の対象ファイルを確認中（%2件確認）").arg(sourcePeerLabel()).arg(received), received,
                             total);
        return;
    }
    m_enumerateIds.remove(result.requestId);
    if (!result.ok && !m_enumerateIds.isEmpty() && !m_cancelRequested.load()) {
        emit logLine(QStringLiteral("[Sort] remote enumerate refused request=%1; another request is still out")
                         .arg(result.requestId));
        return;
    }
    m_enumeratePending = false;
    emit logLine(QStringLiteral("[Sort] remote enumerate completed files=%1 request=%2 thread=%3")
                     .arg(result.files.size())
                     .arg(result.requestId, endpointSortThreadHex()));
    if (m_cancelRequested.load()) {
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    if (!result.ok) {
        complete(false, result.errorMessage.isEmpty() ? tr("相手PCのファイル一覧を取得できませんでした。")
                                                      : result.errorMessage);
        return;
    }
    if (m_rulePlanningActive) {
        emit logLine(QStringLiteral("[Sort] skip duplicate rule planning request=%1").arg(m_requestId));
        return;
    }
    QList<SortInputEntry> entries;
    entries.reserve(result.files.size());
    int dropped = 0;
    for (const RemoteFileEntry &entry : result.files) {
        if (entry.type == RemoteEntryType::Directory || entry.type == RemoteEntryType::Share)
            continue;
        if (!endpointSortEntryIsSafe(entry)) {
            // Logged once per entry, the text escaped: it came from the peer.
            ++dropped;
            emit logLine(QStringLiteral("[Sort] unsafe remote entry dropped name=%1 path=%2")
                             .arg(NativePath::displayText(entry.name).toHtmlEscaped(),
                                  NativePath::displayText(entry.relativePath).toHtmlEscaped()));
            continue;
        }
        SortInputEntry input;
        input.name = entry.name;
        input.path = entry.relativePath;
        input.size = entry.size;
        input.modified = endpointSortTime(entry.modifiedTime);
        input.created = endpointSortTime(entry.createdTime);
        entries.append(input);
    }
    if (dropped > 0)
        qWarning().noquote() << QStringLiteral("[Sort] %1 unsafe remote entries dropped request=%2").arg(dropped).arg(m_requestId);
    planAndExecute(entries);
}

// ---- planning -----------------------------------------------------------------

void EndpointSortCoordinator::planAndExecute(const QList<SortInputEntry> &entries)
{
    if (m_cancelRequested.load()) {
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    if (m_rulePlanningActive)
        return;
    QString planningText = tr("このPCで振り分けルールを判定中...");
    const QString summary = ruleSummaryText();
    if (!summary.isEmpty())
        planningText += QLatin1Char('\n') + tr("使用ルール: %1").arg(summary);
    emitPlanningProgress(PlanningPhase::EvaluatingRules, planningText, 0, int(entries.size()));
    writeJournalPhase(QStringLiteral("evaluatingRules"), m_requestId, QString());
    emit logLine(QStringLiteral("[Sort] rule planning started files=%1 thread=%2")
                     .arg(entries.size())
                     .arg(endpointSortThreadHex()));

    QList<SortRuleSet> ruleSets;
    for (const QJsonValue &value : std::as_const(m_ruleSets))
        ruleSets.append(SortRuleSet::fromJson(value.toObject()));
    QList<SubfolderDictionarySet> dictionaries;
    for (const QJsonValue &value : std::as_const(m_dictionaries))
        dictionaries.append(SubfolderDictionarySet::fromJson(value.toObject()));

    m_rulePlanningActive = true;
    const int generation = m_jobGeneration;
    std::atomic<bool> *cancel = &m_cancelRequested;
    QPointer<EndpointSortCoordinator> self(this);
    auto *watcher = new QFutureWatcher<DistributionRelativePlan>(this);
    connect(watcher, &QFutureWatcher<DistributionRelativePlan>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        onPlanReady(watcher->result(), generation);
    });
    watcher->setFuture(QtConcurrent::run([entries, ruleSets, dictionaries, planningText, cancel, generation, self] {
        qInfo().noquote() << QStringLiteral("[Sort] rule planning worker thread=%1 files=%2")
                                 .arg(endpointSortThreadHex())
                                 .arg(entries.size());
        TransferPlanningContext context;
        context.cancelFlag = cancel;
        context.minIntervalMs = 150;
        context.lastReportMs = 0;
        context.progressCallback = [self, generation, planningText](const TransferPlanningProgress &report) {
            const TransferPlanningProgress copy = report;
            EndpointSortCoordinator *target = self.data();
            if (!target)
                return;
            QMetaObject::invokeMethod(
                target,
                [self, generation, planningText, copy] {
                    EndpointSortCoordinator *c = self.data();
                    if (!c || !c->m_busy || c->m_jobGeneration != generation || c->m_cancelRequested.load())
                        return;
                    c->emitPlanningProgress(PlanningPhase::EvaluatingRules, planningText, copy.current, copy.total);
                },
                Qt::QueuedConnection);
        };
        return SortDistributionEngine::planFromEntries(entries, ruleSets, &context, &dictionaries);
    }));
}

QString EndpointSortCoordinator::safeDestinationPath(const QString &relative) const
{
    const QString rel = LanPathSafety::toProtocolPath(relative);
    if (rel.isEmpty() || !LanPathSafety::isSafeRelativePath(rel, nullptr))
        return QString();
    if (m_destination.isLocal()) {
        // Resolved on the disk: no link below the folder may lead elsewhere.
        // Many files share a folder, so each folder is resolved once per job.
        const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QString() : rel.left(slash);
        auto known = m_safeFolders.constFind(folder);
        if (known == m_safeFolders.cend()) {
            const QString probe = folder.isEmpty() ? rel : folder;
            const QString resolved = LanPathSafety::resolveUnderRoot(m_destination.path, probe, nullptr);
            const bool inside = !resolved.isEmpty() && PathKey::isSameOrInside(resolved, m_destination.path)
                                && resolved != m_destination.path;
            known = m_safeFolders.insert(folder, inside);
        }
        if (!known.value())
            return QString();
        // The file itself: a link planted under its name is refused too (one
        // lstat; the folder above it was resolved already).
        if (!folder.isEmpty() && LanPathSafety::isSymlinkOrJunction(QDir::cleanPath(m_destination.path + QLatin1Char('/') + rel)))
            return QString();
        return rel;
    }
    // On the peer the path is checked by text; the peer resolves it under
    // its share again before it writes.
    const FileEndpointId target = m_destination.child(rel);
    if (m_destination.relativeChildPath(target) != rel)
        return QString();
    return rel;
}

void EndpointSortCoordinator::onPlanReady(const DistributionRelativePlan &plan, int generation)
{
    if (!m_busy || m_jobGeneration != generation)
        return;
    m_rulePlanningActive = false;
    if (m_cancelRequested.load()) {
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    emit logLine(QStringLiteral("[Sort] rule planning completed tasks=%1 thread=%2")
                     .arg(plan.tasks.size())
                     .arg(endpointSortThreadHex()));
    if (!plan.ok) {
        complete(false, plan.message);
        return;
    }
    const int count = int(plan.tasks.size());
    emitPlanningProgress(PlanningPhase::BuildingPlan, tr("転送計画を作成中..."), count, count);
    writeJournalPhase(QStringLiteral("buildingPlan"), m_requestId, QString());

    const FileEndpointId &first = m_sources.first();
    QList<EndpointSortTask> tasks;
    tasks.reserve(plan.tasks.size());
    for (const DistributionRelativeTask &planned : plan.tasks) {
        // Every destination must be a plain path inside the destination
        // folder before any request names it; a rule's folder text is not
        // trusted to be one.
        const QString rel = safeDestinationPath(planned.relativeDestination);
        if (rel.isEmpty()) {
            emit logLine(QStringLiteral("[Sort] unsafe planned destination dropped path=%1")
                             .arg(NativePath::displayText(planned.relativeDestination).toHtmlEscaped()));
            continue;
        }
        EndpointSortTask task;
        task.source = first.isLan() ? FileEndpointId::lan(first.deviceId, first.shareId, planned.path)
                                    : FileEndpointId::local(planned.localPath);
        task.destination = m_destination.child(rel);
        task.operation = m_move ? TransferOperation::Move : TransferOperation::Copy;
        task.size = planned.size;
        task.modified = planned.modified;
        tasks.append(task);
    }
    QString text;
    if (first.isLan() && m_destination.isLocal())
        text = tr("%1 の転送を準備中...").arg(directionLabel(first, m_destination));
    else if (first.isLocal() && m_destination.isLan())
        text = tr("%1への転送を準備中...").arg(destPeerLabel());
    else
        text = tr("転送を準備中...");
    emitPlanningProgress(PlanningPhase::BuildingPlan, text, int(tasks.size()), int(tasks.size()));
    executeMappedTransfer(tasks);
}

// ---- mapped transfer -----------------------------------------------------------

void EndpointSortCoordinator::executeMappedTransfer(const QList<EndpointSortTask> &tasks)
{
    if (tasks.isEmpty()) {
        complete(false, tr("条件に一致するファイルがありません。"));
        return;
    }
    if (!m_planningStarted)
        qWarning().noquote() << QStringLiteral("[Sort] BUG: new job started at Transferring without planning request=%1")
                                    .arg(m_requestId);
    m_tasks = tasks;
    const FileEndpointId route = tasks.first().source;
    const bool download = route.isLan() && m_destination.isLocal();
    const bool upload = route.isLocal() && m_destination.isLan();
    if (!download && !upload) {
        complete(false, tr("この振り分け経路は未対応です。"));
        return;
    }

    TransferRequest request;
    request.requestId = QUuid::createUuid();
    m_transferRequestId = request.requestId.toString(QUuid::WithoutBraces);
    request.operation = TransferRequestOperation::Copy;
    const QString executionId = TransferRecoveryJournal::currentExecutionId();
    if (!executionId.isEmpty())
        request.extra.insert(QStringLiteral("executionId"), executionId);
    request.extra.insert(QStringLiteral("direction"), download ? QStringLiteral("download") : QStringLiteral("upload"));
    request.extra.insert(QStringLiteral("sortDistribution"), true);
    request.extra.insert(QStringLiteral("activityRequestId"), m_requestId);
    request.extra.insert(QStringLiteral("conflictPolicy"), transferConflictPolicyId(m_conflictPolicy));
    if (download) {
        request.sourceDeviceId = route.deviceId;
        request.targetDeviceId = LanSettings::deviceId();
        request.destinationHint = m_destination.path;
        request.extra.insert(QStringLiteral("shareId"), m_sources.first().shareId);
    } else {
        request.sourceDeviceId = LanSettings::deviceId();
        request.targetDeviceId = m_destination.deviceId;
        request.extra.insert(QStringLiteral("shareId"), m_destination.shareId);
        request.extra.insert(QStringLiteral("destinationRelativePath"),
                             LanPathSafety::toProtocolPath(m_destination.path));
    }
    qint64 totalBytes = 0;
    request.items.reserve(m_tasks.size());
    for (EndpointSortTask &task : m_tasks) {
        TransferItem item;
        item.type = TransferItemType::File;
        item.size = task.size;
        item.expectedMetadata = true;
        const QString rel = m_destination.relativeChildPath(task.destination);
        if (download) {
            item.relativePath = LanPathSafety::toProtocolPath(task.source.path);
            item.modifiedTime = endpointSortMs(task.modified);
            item.extra.insert(QStringLiteral("destinationRelativePath"), rel);
        } else {
            item.relativePath = rel;
            if (!task.modified.isValid()) {
                // The sender checks the file against this time, so it is the
                // file's own, and the removal after a move expects it too.
                const NativeStat st = NativeStat::query(task.source.path, NativeStat::ModifiedTime, true);
                if (st.ok && st.hasModifiedTime)
                    task.modified = QDateTime::fromMSecsSinceEpoch(st.modifiedMs);
            }
            item.modifiedTime = endpointSortMs(task.modified);
            item.localPath = task.source.path;
        }
        totalBytes += qMax<qint64>(0, task.size);
        request.items.append(item);
    }
    const QString peer = download ? route.deviceId : m_destination.deviceId;
    if (download) {
        emit logLine(QStringLiteral("[Sort] plan complete files=%1 bytes=%2").arg(m_tasks.size()).arg(totalBytes));
        emit logLine(QStringLiteral("[Sort] creating DownloadRequest requestId=%1 peer=%2")
                         .arg(m_transferRequestId, peerLabel(peer)));
    } else {
        emit logLine(QStringLiteral("[Sort] Local → Remote mapped upload files=%1 requestId=%2")
                         .arg(m_tasks.size())
                         .arg(m_transferRequestId));
    }
    emitPlanningProgress(PlanningPhase::ExchangingManifest, tr("%1と転送内容を確認中").arg(peerLabel(peer)), 0,
                         int(m_tasks.size()));
    writeJournalPhase(QStringLiteral("sendingManifest"), m_transferRequestId, QString());
    if (m_cancelRequested.load()) {
        // A cancel that came while the request was being built: nothing was
        // sent, so nothing has to be stopped on the peer.
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    m_lanTransferActive = true;
    LanTransferManager *manager = LanTransferManager::instance();
    const bool submitted =
        download ? manager->submitDownloadRequest(request, peer) : manager->submitTransferRequest(request, peer);
    if (!submitted) {
        m_lanTransferActive = false;
        complete(false, unreachableMessage(peerLabel(peer)));
    }
}

void EndpointSortCoordinator::onLanTransferProgress(const TransferProgressState &state)
{
    if (!m_busy || !m_lanTransferActive)
        return;
    if (m_transferRequestId.isEmpty() || state.requestId != m_transferRequestId)
        return;
    const QString phase = TransferRecoveryJournal::phaseFromSessionStatus(state.status);
    if (!phase.isEmpty())
        writeJournalPhase(phase, m_transferRequestId, QString());
}

void EndpointSortCoordinator::onTransferFinished(bool ok, bool cancelled, const QString &message,
                                                 const TransferProgressState &state)
{
    if (!m_busy)
        return;
    if (!m_lanTransferActive) {
        emit logLine(QStringLiteral("[Sort] ignore non-download disconnect request=%1 (browse/session != OutgoingDownload)")
                         .arg(state.requestId));
        return;
    }
    // Only the end of this job's own request counts: another session's end
    // (or one that names no request) must never remove this job's sources.
    if (m_transferRequestId.isEmpty() || state.requestId != m_transferRequestId)
        return;
    // The outcomes of the session that just ended; the manager keeps them
    // until the next one ends.
    const QList<TransferFileOutcome> outcomes = LanTransferManager::instance()->lastFileOutcomes();
    m_lanTransferActive = false;
    writeJournalPhase(QStringLiteral("finishing"), m_requestId, QString());
    if (ok && !cancelled) {
        m_skippedSourcePaths = state.skippedNames;
        if (m_move)
            deleteSourcesAfterSuccess(state, outcomes);
        const auto refresh = [this](const FileEndpointId &endpoint) {
            if (endpoint.isLan())
                emit remoteRefreshRequested(endpoint.deviceId, endpoint.shareId, endpoint.path);
            else
                emit localRefreshRequested(endpoint.path);
        };
        refresh(m_destination);
        if (!m_sources.isEmpty())
            refresh(m_sources.first());
        complete(true, tr("振り分けが完了しました。"));
        return;
    }
    if (cancelled || m_cancelRequested.load()) {
        complete(false, cancelledMessage());
        return;
    }
    complete(false, message);
}

// ---- server-side distribution --------------------------------------------------

void EndpointSortCoordinator::startServerSideSort()
{
    emitPlanningProgress(PlanningPhase::ExchangingManifest, tr("%1 上で振り分けを準備中...").arg(sourcePeerLabel()), 0,
                         0);
    writeJournalPhase(QStringLiteral("waitingManifestReady"), m_requestId, m_sources.first().deviceId);
    // The request travels on the device's browse session, which the job
    // opened; it goes out once that session is ready.
    m_serverSideWaitingBrowse = true;
    LanTransferManager::instance()->openBrowseSession(m_sources.first().deviceId, m_browseHolder);
}

void EndpointSortCoordinator::onBrowseReady(const QString &deviceId)
{
    if (!m_busy || !m_serverSideWaitingBrowse || m_sources.isEmpty() || deviceId != m_sources.first().deviceId)
        return;
    m_serverSideWaitingBrowse = false;
    sendServerSideSort();
}

void EndpointSortCoordinator::onBrowseDisconnected(const QString &deviceId, const QString &reason)
{
    if (!m_busy || deviceId != m_heldBrowseDevice)
        return;
    if (!m_serverSideWaitingBrowse && !m_enumeratePending)
        return;
    if (m_browseRetries < 3 && !m_cancelRequested.load()) {
        // The end of a session that an earlier user of the device let go
        // may arrive just after this job asked for its own: ask once more.
        ++m_browseRetries;
        emit logLine(QStringLiteral("[Sort] browse session lost; reopening request=%1").arg(m_requestId));
        LanTransferManager::instance()->openBrowseSession(deviceId, m_browseHolder);
        if (m_enumeratePending) {
            // Under an id of its own: whichever answer comes first and is
            // good is taken; a refusal counts only when nothing else is out.
            QJsonObject again = m_enumeratePayload;
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            again.insert(QStringLiteral("requestId"), id);
            m_enumerateIds.insert(id);
            LanTransferManager::instance()->requestEnumerateFiles(deviceId, again);
        }
        return;
    }
    if (m_cancelRequested.load()) {
        m_serverSideWaitingBrowse = false;
        m_enumeratePending = false;
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    if (m_serverSideWaitingBrowse) {
        m_serverSideWaitingBrowse = false;
        complete(false, reason.isEmpty() ? unreachableMessage(peerLabel(deviceId)) : reason);
        return;
    }
    if (m_enumeratePending) {
        // The enumeration waits on that session; it will not answer now.
        m_enumeratePending = false;
        complete(false, reason.isEmpty() ? tr("相手PCのファイル一覧を取得できませんでした。") : reason);
    }
}

void EndpointSortCoordinator::sendServerSideSort()
{
    if (m_cancelRequested.load()) {
        complete(false, tr("転送準備をキャンセルしました。"));
        return;
    }
    const QString id = FileEndpointOps::instance()->sortDistribute(m_sources, m_destination, m_move, m_ruleSets,
                                                                   m_dictionaries, m_conflictPolicy);
    if (!m_busy)
        return;
    if (id.isEmpty()) {
        complete(false, tr("振り分けを開始できませんでした。"));
        return;
    }
    m_serverSideRequestId = id;
}

void EndpointSortCoordinator::onServerSideProgress(const TransferProgressState &state)
{
    if (!m_busy || m_serverSideRequestId.isEmpty())
        return;
    if (!state.requestId.isEmpty() && state.requestId != m_serverSideRequestId)
        return;
    TransferProgressState copy = state;
    copy.windowRole = 1;
    copy.direction = TransferDirection::RemoteOperation;
    copy.processingLocation = sourcePeerLabel();
    const bool transferring = state.status == TransferSessionStatus::Transferring || state.completedFiles > 0
                              || state.completedBytes > 0;
    copy.phase = transferring ? PlanningPhase::Transferring : PlanningPhase::ExchangingManifest;
    copy.message = transferring ? tr("%1 上で振り分け中...").arg(sourcePeerLabel())
                                : tr("%1 上で振り分けを準備中...").arg(sourcePeerLabel());
    writeJournalPhase(transferring ? QStringLiteral("transferring") : QStringLiteral("waitingManifestReady"),
                      m_serverSideRequestId, QString());
    emit progress(copy);
}

void EndpointSortCoordinator::onServerSideFinished(const QString &requestId, bool ok, const QString &errorCode,
                                                   const QString &message)
{
    if (!m_busy || m_serverSideRequestId.isEmpty() || requestId != m_serverSideRequestId)
        return;
    m_serverSideRequestId.clear();
    // Cancelled is what the user asked for or what the peer says by its
    // code; the peer's free text decides nothing.
    if (m_cancelRequested.load() || errorCode == QLatin1String("cancelled")) {
        complete(false, cancelledMessage());
        return;
    }
    if (ok) {
        if (m_destination.isLan())
            emit remoteRefreshRequested(m_destination.deviceId, m_destination.shareId, m_destination.path);
        const FileEndpointId &first = m_sources.first();
        if (first.isLan())
            emit remoteRefreshRequested(first.deviceId, first.shareId, first.path);
        complete(true, tr("振り分けが完了しました。"));
        return;
    }
    complete(false, message.isEmpty() ? tr("振り分けに失敗しました。") : message);
}

// ---- removal after a move ------------------------------------------------------

void EndpointSortCoordinator::deleteSourcesAfterSuccess(const TransferProgressState &state,
                                                        const QList<TransferFileOutcome> &outcomes)
{
    if (state.outcomeUnknown || state.status == TransferSessionStatus::OutcomeUnknown) {
        emit logLine(QStringLiteral("[Sort] transfer outcome unknown; sources kept request=%1").arg(m_requestId));
        return;
    }
    QSet<QString> skipped;
    for (const QString &path : std::as_const(m_skippedSourcePaths)) {
        skipped.insert(path);
        skipped.insert(LanPathSafety::toProtocolPath(path));
    }
    const auto isSkipped = [&skipped](const QString &path) {
        return skipped.contains(path) || skipped.contains(QDir::toNativeSeparators(path))
               || skipped.contains(QDir::fromNativeSeparators(path))
               || skipped.contains(LanPathSafety::toProtocolPath(path));
    };
    // Per path: how many files the transfer committed, and whether any file
    // of that path was not delivered. A path named both ways stays.
    QHash<QString, int> done;
    QSet<QString> notDone;
    for (const TransferFileOutcome &outcome : outcomes) {
        const QString key = LanPathSafety::toProtocolPath(outcome.relativePath);
        if (outcome.status() == 0)
            ++done[key];
        else
            notDone.insert(key);
    }
    const bool download = !m_tasks.isEmpty() && m_tasks.first().source.isLan();
    QHash<QString, int> planned;
    for (const EndpointSortTask &task : std::as_const(m_tasks)) {
        const QString key = download ? LanPathSafety::toProtocolPath(task.source.path)
                                     : m_destination.relativeChildPath(task.destination);
        ++planned[key];
    }
    QList<FileEndpointId> removals;
    QList<FileEndpointExpectation> expectations;
    int kept = 0;
    for (const EndpointSortTask &task : std::as_const(m_tasks)) {
        const QString key = download ? LanPathSafety::toProtocolPath(task.source.path)
                                     : m_destination.relativeChildPath(task.destination);
        const QString sourceKey = LanPathSafety::toProtocolPath(task.source.path);
        const bool delivered = done.value(key) >= planned.value(key) && !notDone.contains(key)
                               && !notDone.contains(sourceKey) && !isSkipped(task.source.path) && !isSkipped(key);
        if (!delivered) {
            ++kept;
            continue;
        }
        FileEndpointExpectation expectation;
        expectation.size = qMax<qint64>(0, task.size);
        expectation.modifiedMs = task.modified.isValid() ? task.modified.toMSecsSinceEpoch() : -1;
        removals.append(task.source);
        expectations.append(expectation);
    }
    emit logLine(QStringLiteral("[Sort] move removes sources=%1 kept=%2 request=%3")
                     .arg(removals.size())
                     .arg(kept)
                     .arg(m_requestId));
    if (removals.isEmpty())
        return;
    if (!download) {
        // Local sources go at once, each only while it is still the file
        // that was sent.
        m_lastRemovalRequestId = FileEndpointOps::instance()->removeItems(removals, expectations);
        QSet<QString> folders;
        for (const FileEndpointId &removed : std::as_const(removals))
            folders.insert(QFileInfo(removed.path).path());
        for (const QString &folder : std::as_const(folders))
            emit localRefreshRequested(folder);
        return;
    }
    // The removal travels on the device's browse session, which must outlive
    // the job until the peer has answered.
    auto *holder = new QObject(this);
    const QString deviceId = removals.first().deviceId;
    LanTransferManager::instance()->openBrowseSession(deviceId, holder);
    const QString removalId = FileEndpointOps::instance()->removeItems(removals, expectations);
    m_lastRemovalRequestId = removalId;
    connect(FileEndpointOps::instance(), &FileEndpointOps::finished, holder,
            [this, holder, removalId, deviceId](const QString &requestId, bool ok, const QString &errorCode) {
                if (requestId != removalId)
                    return;
                emit logLine(QStringLiteral("[Sort] remote source removal finished ok=%1 code=%2 request=%3")
                                 .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), errorCode, requestId));
                LanTransferManager::instance()->closeBrowseSession(deviceId, holder);
                holder->deleteLater();
            });
    // Never held for ever: a peer that does not answer lets go in time.
    QTimer::singleShot(10 * 60 * 1000, holder, [holder, deviceId] {
        LanTransferManager::instance()->closeBrowseSession(deviceId, holder);
        holder->deleteLater();
    });
}

// ---- end of a job --------------------------------------------------------------

void EndpointSortCoordinator::complete(bool ok, const QString &message)
{
    if (!m_busy)
        return;
    m_rulePlanningActive = false;
    m_busy = false;
    m_lanTransferActive = false;
    m_serverSideRequestId.clear();
    m_enumeratePending = false;
    m_serverSideWaitingBrowse = false;

    const QString requestId = m_requestId;
    QString deviceId;
    if (m_destination.isLan())
        deviceId = m_destination.deviceId;
    else if (!m_sources.isEmpty())
        deviceId = m_sources.first().isLan() ? m_sources.first().deviceId : QString();
    const QString shareId = m_destination.isLan() ? m_destination.shareId : QString();
    const QString relativePath = m_destination.path;
    releaseBrowseSession();
    clearExecutionState();
    qInfo().noquote() << QStringLiteral("[Sort] job finished ok=%1 request=%2 message=%3")
                             .arg(ok ? QStringLiteral("true") : QStringLiteral("false"), requestId, message);
    emit finished(requestId, ok, ok ? QString() : QStringLiteral("operation_failed"), message, deviceId, shareId,
                  relativePath);
}

void EndpointSortCoordinator::clearExecutionState()
{
    m_sources.clear();
    m_destination = FileEndpointId::local(QString());
    m_destination.path.clear();
    m_move = false;
    m_conflictPolicy = TransferConflictPolicy::Skip;
    m_ruleSets = QJsonArray();
    m_dictionaries = QJsonArray();
    m_tasks.clear();
    m_skippedSourcePaths.clear();
    m_transferRequestId.clear();
    m_serverSideRequestId.clear();
    m_planningStarted = false;
    m_lanTransferActive = false;
    m_rulePlanningActive = false;
    m_requestId.clear();
}

void EndpointSortCoordinator::cancel()
{
    m_cancelRequested.exchange(true);
    if (m_busy && m_lanTransferActive)
        LanTransferManager::instance()->cancelCurrent();
    if (m_busy && m_serverSideWaitingBrowse) {
        // Nothing was sent yet: there is nobody to wait for.
        m_serverSideWaitingBrowse = false;
        complete(false, tr("転送準備をキャンセルしました。"));
    }
    const QList<QString> held = m_heldJobs;
    for (const QString &requestId : held)
        finishHeldJobForTesting(requestId, false, QStringLiteral("cancelled"), cancelledMessage());
}

bool EndpointSortCoordinator::finishHeldJobForTesting(const QString &requestId, bool ok, const QString &errorCode,
                                                      const QString &message)
{
    if (!m_heldJobs.removeOne(requestId))
        return false;
    // Idle and forgotten before the report, so a listener can start the next job.
    emit finished(requestId, ok, errorCode, message, QString(), QString(), QString());
    return true;
}

QStringList EndpointSortCoordinator::heldJobsForTesting() const
{
    return QStringList(m_heldJobs.cbegin(), m_heldJobs.cend());
}

// ---- progress and labels -------------------------------------------------------

void EndpointSortCoordinator::writeJournalPhase(const QString &phase, const QString &requestId,
                                                const QString &peerDeviceId)
{
    // The LAN session reports often; the journal is rewritten only when what
    // it says changes.
    const QString key = phase + QLatin1Char('\n') + requestId + QLatin1Char('\n') + peerDeviceId;
    if (key == m_lastJournalPhase)
        return;
    m_lastJournalPhase = key;
    TransferRecoveryJournal::updatePhase(phase, requestId, peerDeviceId);
}

void EndpointSortCoordinator::emitPlanningProgress(PlanningPhase phase, const QString &text, int current, int total)
{
    TransferProgressState state;
    state.requestId = m_requestId;
    state.phase = phase;
    state.direction = TransferDirection::RemoteOperation;
    state.windowRole = 1;
    state.status = phase == PlanningPhase::Transferring ? TransferSessionStatus::Transferring
                                                        : TransferSessionStatus::Preparing;
    state.message = text;
    state.processingLocation = processingLocationFor(phase);
    state.title = directionLabel(m_sources.isEmpty() ? FileEndpointId() : m_sources.first(), m_destination);
    state.completedFiles = current;
    state.totalFiles = total;
    if (!m_sources.isEmpty() && m_sources.first().isLan()) {
        state.peerDeviceId = m_sources.first().deviceId;
        state.peerName = peerLabel(state.peerDeviceId);
    } else if (m_destination.isLan()) {
        state.peerDeviceId = m_destination.deviceId;
        state.peerName = peerLabel(state.peerDeviceId);
    }
    emit progress(state);
}

QString EndpointSortCoordinator::processingLocationFor(PlanningPhase phase) const
{
    const bool lanFirst = !m_sources.isEmpty() && m_sources.first().isLan();
    const bool sameDevice = lanFirst && m_destination.isLan() && m_sources.first().sameLanDevice(m_destination);
    switch (phase) {
    case PlanningPhase::Enumerating:
        return sourcePeerLabel();
    case PlanningPhase::EvaluatingRules:
    case PlanningPhase::BuildingPlan:
        return tr("このPC");
    case PlanningPhase::ExchangingManifest:
        if (lanFirst && (m_destination.isLocal() || sameDevice))
            return sourcePeerLabel();
        if (m_destination.isLan())
            return peerLabel(m_destination.deviceId);
        return sourcePeerLabel();
    case PlanningPhase::Transferring:
        return sameDevice ? sourcePeerLabel() : tr("このPC");
    default:
        return QString();
    }
}

QString EndpointSortCoordinator::sourcePeerLabel() const
{
    if (!m_sources.isEmpty() && m_sources.first().isLan())
        return peerLabel(m_sources.first().deviceId);
    return tr("このPC");
}

QString EndpointSortCoordinator::destPeerLabel() const
{
    return m_destination.isLan() ? peerLabel(m_destination.deviceId) : tr("このPC");
}

QString EndpointSortCoordinator::ruleSummaryText() const
{
    QStringList names;
    for (const QJsonValue &value : m_ruleSets) {
        const QString name = value.toObject().value(QStringLiteral("name")).toString().trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return formatReservationRuleSummary(names);
}
