#include "lan/session/LanSession.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanRemoteFs.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

// Remote sort distribution on this PC's shares for a peer, its progress on
// the asking side, and the throttled activities of a sort push transfer.

namespace {
// One report of the distribution task: a file handled, or its end.
struct LanSessionSortEvent
{
    bool final = false;
    LanSortProgress progress;
    LanSession::SortIoResult result;
};

QString lanSessionSortCompact(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}
} // namespace

void LanSession::handleSortDistributionRequest(const QJsonObject &body)
{
    if (!ensureAuthenticatedRequest())
        return;
    if (m_ioBusy) {
        sendFsOpResponse(LanProtocol::SortDistributionResponse, jsonString(body, QStringLiteral("requestId")), false,
                         QStringLiteral("operation_failed"), jsonString(body, QStringLiteral("destinationShareId")),
                         jsonString(body, QStringLiteral("destinationRelativePath")));
        return;
    }
    startSortDistributeIo(body);
}

void LanSession::startSortDistributeIo(const QJsonObject &body)
{
    const QString requestId = jsonString(body, QStringLiteral("requestId"));
    const QString sourceShareId = jsonString(body, QStringLiteral("sourceShareId"));
    QStringList sourceFolders;
    const QJsonArray folders = body.value(QStringLiteral("sourceFolders")).toArray();
    for (const QJsonValue &value : folders)
        sourceFolders.append(value.toString());
    const QString destinationShareId = jsonString(body, QStringLiteral("destinationShareId"));
    const QString destinationPath = jsonString(body, QStringLiteral("destinationRelativePath"));
    const bool move = body.value(QStringLiteral("move")).toBool(false);
    const QString ruleSets = lanSessionSortCompact(body.value(QStringLiteral("ruleSets")));
    const QString dictionaries = lanSessionSortCompact(body.value(QStringLiteral("dictionaries")));
    const TransferConflictPolicy policy = conflictPolicyFromWire(jsonString(body, QStringLiteral("conflictPolicy")));

    m_cancelRequested->exchange(false);
    m_ioBusy = true;
    const int generation = ++m_ioGeneration;
    m_progress.requestId = requestId;
    const qint64 startedAt = LanClock::nowMs();
    logSessionEvent(QStringLiteral("sortDistribute IO worker start"));
    const QString firstFolder = sourceFolders.isEmpty() ? QString() : sourceFolders.first();
    const int folderCount = int(sourceFolders.size());
    emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Started, sourceShareId, firstFolder,
                       folderCount, 0, requestId, QString(), tr("振り分け処理を実行中"), 0);

    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelRequested;
    auto *watcher = new QFutureWatcher<LanSessionSortEvent>(this);
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this,
            [this, watcher, generation, requestId, sourceShareId, firstFolder, folderCount, destinationShareId,
             destinationPath](int begin, int end) {
                for (int i = begin; i < end; ++i) {
                    const LanSessionSortEvent event = watcher->resultAt(i);
                    if (generation != m_ioGeneration)
                        return;
                    if (!event.final) {
                        if (m_sessionFinished || !m_connection)
                            continue;
                        QJsonObject message;
                        message.insert(QStringLiteral("requestId"), requestId);
                        message.insert(QStringLiteral("completed"), event.progress.completed);
                        message.insert(QStringLiteral("total"), event.progress.total);
                        message.insert(QStringLiteral("completedBytes"), double(event.progress.completedBytes));
                        message.insert(QStringLiteral("totalBytes"), double(event.progress.totalBytes));
                        message.insert(QStringLiteral("currentFile"), event.progress.currentFile);
                        m_connection->sendJson(LanProtocol::SortDistributionProgress, message);
                        continue;
                    }
                    m_ioBusy = false;
                    const SortIoResult &result = event.result;
                    logSessionEvent(QStringLiteral("sortDistribute IO worker end durationMs=%1 ok=%2")
                                        .arg(result.durationMs)
                                        .arg(result.ok ? 1 : 0));
                    LanActivityPhase phase = LanActivityPhase::Completed;
                    QString detail = tr("振り分けが完了しました");
                    if (!result.ok) {
                        if (result.errorCode == QLatin1String("cancelled") || m_cancelRequested->load()) {
                            phase = LanActivityPhase::Cancelled;
                            detail = tr("振り分けがキャンセルされました");
                        } else {
                            phase = LanActivityPhase::Failed;
                            detail = tr("振り分け処理に失敗しました");
                        }
                    }
                    const QString code = result.ok ? QString()
                        : result.errorCode.isEmpty()  ? QStringLiteral("operation_failed")
                                                      : result.errorCode;
                    emitRemoteActivity(LanActivityType::SortDistribution, phase, sourceShareId, firstFolder,
                                       folderCount, 0, requestId, code, detail, 0);
                    sendFsOpResponse(LanProtocol::SortDistributionResponse, requestId, result.ok, code,
                                     destinationShareId, destinationPath);
                }
            });
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [=](QPromise<LanSessionSortEvent> &promise) {
            qInfo().noquote() << QStringLiteral("[LAN] sortDistribute worker thread=%1 request=%2")
                                     .arg(QString::number(quintptr(QThread::currentThreadId()), 16), requestId);
            // Reports cross to the session's thread through the future only:
            // the task never touches the session, which may be gone.
            const LanRemoteFs::SortProgressCallback onProgress = [&promise](const LanSortProgress &progress) {
                LanSessionSortEvent event;
                event.progress = progress;
                promise.addResult(event);
            };
            LanSessionSortEvent last;
            last.final = true;
            last.result.ok = LanRemoteFs::sortDistribute(sourceShareId, sourceFolders, destinationShareId,
                                                         destinationPath, move, ruleSets, dictionaries, cancel.get(),
                                                         onProgress, &last.result.errorCode, policy);
            last.result.durationMs = LanClock::nowMs() - startedAt;
            promise.addResult(last);
        }));
}

void LanSession::handleSortDistributionProgress(const QJsonObject &body)
{
    m_progress.requestId = jsonString(body, QStringLiteral("requestId"));
    m_progress.direction = TransferDirection::RemoteOperation;
    m_progress.status = TransferSessionStatus::Transferring;
    m_progress.peerDeviceId = m_remoteDevice.deviceId;
    m_progress.peerName = m_remoteDevice.deviceName;
    m_progress.completedFiles = body.value(QStringLiteral("completed")).toInt(0);
    m_progress.totalFiles = body.value(QStringLiteral("total")).toInt(0);
    m_progress.completedBytes = qint64(body.value(QStringLiteral("completedBytes")).toDouble(0));
    m_progress.totalBytes = qint64(body.value(QStringLiteral("totalBytes")).toDouble(0));
    m_progress.currentFileName = jsonString(body, QStringLiteral("currentFile"));
    m_progress.message = tr("%1 上で振り分け中").arg(m_remoteDevice.deviceName);
    m_progress.phase = PlanningPhase::Transferring;
    m_progress.processingLocation = m_remoteDevice.deviceName;
    m_lastProgressMs = LanClock::nowMs();
    emitProgress();
    emit remoteOpProgress(m_progress);
}

bool LanSession::isSortDistributionTransfer() const
{
    if (m_sortDistribution)
        return true;
    const QJsonValue value = m_request.extra.value(QStringLiteral("sortDistribution"));
    return value.isBool() && value.toBool();
}

QString LanSession::sortActivityRequestId() const
{
    if (!m_activityRequestId.trimmed().isEmpty())
        return m_activityRequestId;
    const QString fromRequest = m_request.extra.value(QStringLiteral("activityRequestId")).toString();
    if (!fromRequest.trimmed().isEmpty())
        return fromRequest;
    return m_progress.requestId;
}

void LanSession::maybeEmitSortTransferProgress()
{
    if (!isSortDistributionTransfer() || m_progress.status != TransferSessionStatus::Transferring)
        return;
    const qint64 now = LanClock::nowMs();
    if (!(m_lastSortActivityMs <= 0 || now - m_lastSortActivityMs >= 2000
          || m_progress.completedFiles >= m_progress.totalFiles))
        return;
    m_lastSortActivityMs = now;
    const QString peer = m_remoteDevice.deviceName.isEmpty() ? m_remoteDevice.deviceId : m_remoteDevice.deviceName;
    const QString detail = m_progress.direction == TransferDirection::Send ? tr("%1へファイル送信中").arg(peer)
                                                                           : tr("%1から振り分け転送を受信中").arg(peer);
    emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Progress, m_busyShareId, QString(),
                       m_progress.totalFiles, m_progress.totalBytes, sortActivityRequestId(), QString(), detail,
                       m_progress.completedFiles);
}
