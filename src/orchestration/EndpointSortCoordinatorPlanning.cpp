#include "orchestration/EndpointSortCoordinator.h"

#include "distribution/SortDistributionEngine.h"
#include "distribution/SubfolderDictionarySet.h"
#include "distribution/TransferPlanningContext.h"
#include "transfer/LanPathSafety.h"
#include "lan/service/LanTransferManager.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "platform/PathKey.h"
#include "sortrules/SortRuleSet.h"

#include <QDebug>
#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

// Listing of the sources (a local walk or a peer's enumeration) and the rule
// planning that turns the listed files into transfer tasks.

namespace {

QString endpointSortPlanningThreadHex()
{
    return QString::number(quintptr(QThread::currentThreadId()), 16);
}

QString endpointSortPlanningPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QDateTime endpointSortPlanningTime(qint64 ms)
{
    return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms) : QDateTime();
}

// Walks one local folder by the bytes of its names. Hidden entries (a name
// with a leading dot) are neither listed nor entered; links to folders are
// not followed; FIFOs, sockets and devices are never opened, since opening a
// FIFO blocks and a device is no recording. Unreadable files are left out.
// False when the walk was cancelled.
bool endpointSortPlanningWalk(const QString &folder, const QString &relative,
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
        const QString path = endpointSortPlanningPath(folder, name);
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
        if (!endpointSortPlanningWalk(sub.first, sub.second, cancel, out))
            return false;
    }
    return true;
}

// A name a peer listed may only be one plain segment, and its path a plain
// relative path: anything else could name a place outside what was asked for.
bool endpointSortPlanningEntryIsSafe(const RemoteFileEntry &entry)
{
    const QString name = entry.name;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    return LanPathSafety::isSafeRelativePath(entry.relativePath, nullptr);
}

} // namespace

// ---- listing ------------------------------------------------------------------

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
        if (!endpointSortPlanningWalk(source.path, QString(), cancel, &out))
            return {};
    }
    if (cancel && cancel->load())
        return {};
    return out;
}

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
                     .arg(m_requestId, first.shareId, QString::number(folders.size()),
                          endpointSortPlanningThreadHex()));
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
                             tr("%1 の対象ファイルを確認中（%2件確認）").arg(sourcePeerLabel(), QString::number(received)),
                             received, total);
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
                     .arg(result.requestId, endpointSortPlanningThreadHex()));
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
        if (!endpointSortPlanningEntryIsSafe(entry)) {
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
        input.modified = endpointSortPlanningTime(entry.modifiedTime);
        input.created = endpointSortPlanningTime(entry.createdTime);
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
                     .arg(endpointSortPlanningThreadHex()));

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
                                 .arg(endpointSortPlanningThreadHex())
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
                     .arg(endpointSortPlanningThreadHex()));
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
