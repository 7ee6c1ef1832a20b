#include "lan/session/LanSession.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanLogFile.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanShare.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/LanTransferOutcomeStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <cmath>

namespace {
bool lanReportingUsableSpeed(double speed)
{
    return std::isfinite(speed) && speed > 1.0;
}
} // namespace

QString LanSession::peerLabel() const
{
    return m_remoteDevice.deviceName.isEmpty() ? m_progress.peerName : m_remoteDevice.deviceName;
}

void LanSession::emitProgress()
{
    const TransferDirection direction = m_progress.direction;
    if (direction != TransferDirection::Send && direction != TransferDirection::Receive
        && direction != TransferDirection::RemoteOperation)
        return;
    const qint64 now = LanClock::nowMs();
    m_progress.elapsedMs = now - m_progressStartMs;
    m_progress.idleSeconds = qint32((now - m_lastProgressMs) / 1000);

    if (now - m_speedSampleMs > 399) {
        const double dt = std::max(0.001, double(now - m_speedSampleMs) / 1000.0);
        const qint64 delta = m_progress.completedBytes - m_speedSampleBytes;
        const double inst = double(delta) / dt;
        m_progress.instantSpeedBps = inst;
        const double average = (m_progress.elapsedMs > 0 && m_progress.completedBytes > 0)
            ? double(m_progress.completedBytes) / (double(m_progress.elapsedMs) / 1000.0)
            : 0.0;
        double shown = 0.0;
        if (m_progress.idleSeconds > 7) {
            m_smoothedSpeed = 0.0;
            shown = average;
        } else if (delta > 0 && std::isfinite(inst) && inst > 1.0) {
            m_smoothedSpeed = lanReportingUsableSpeed(m_smoothedSpeed) ? 0.75 * m_smoothedSpeed + 0.25 * inst : inst;
            shown = lanReportingUsableSpeed(m_smoothedSpeed) ? m_smoothedSpeed : average;
        } else {
            if (!(m_smoothedSpeed > 0.0))
                m_smoothedSpeed = 0.0;
            shown = lanReportingUsableSpeed(m_smoothedSpeed) ? m_smoothedSpeed : average;
        }
        m_progress.smoothedSpeedBps = shown;
        m_speedSampleBytes = m_progress.completedBytes;
        m_speedSampleMs = now;
    }

    const QString peer = peerLabel();
    if (isSortDistributionTransfer() && direction != TransferDirection::RemoteOperation) {
        m_progress.message = direction == TransferDirection::Send ? tr("このPC → %1 へ転送中").arg(peer)
                                                                  : tr("%1 → このPC へ転送中").arg(peer);
        m_progress.phase = PlanningPhase::Transferring;
        m_progress.processingLocation = tr("このPC");
    } else if (direction == TransferDirection::Send) {
        m_progress.message = tr("送信中 · %1").arg(peer);
    } else if (direction == TransferDirection::Receive) {
        m_progress.message = tr("受信中 · %1").arg(peer);
    } else {
        if (m_progress.message.isEmpty())
            m_progress.message = tr("%1で操作中").arg(peer);
        m_progress.processingLocation = peer;
    }

    if (now - m_lastProgressEmitMs > 299 || m_progress.status != TransferSessionStatus::Transferring) {
        m_lastProgressEmitMs = now;
        emit progressUpdated(m_progress);
    }
    maybeEmitSortTransferProgress();
}

void LanSession::emitRemoteActivity(LanActivityType type, LanActivityPhase phase, const QString &shareId,
                                    const QString &relativePath, int totalCount, qint64 bytes,
                                    const QString &requestId, const QString &errorMessage, const QString &detail,
                                    int doneCount)
{
    // A remote activity tells what a peer did on this PC. A session this PC
    // opened (its own push, pull or distribution) reports through its
    // progress and result instead; reported here it would read as the
    // peer's action, under the peer's share id.
    if (m_kind != LanSessionKind::Incoming)
        return;
    LanRemoteActivity activity;
    activity.requestId = requestId;
    activity.peerDeviceId = m_remoteDevice.deviceId;
    activity.peerName = m_remoteDevice.deviceName;
    activity.type = type;
    activity.phase = phase;
    // The name the user gave the share; the id stands in for a share that
    // is no longer registered or has no name.
    const LanShare share = shareId.isEmpty() ? LanShare() : LanShareRegistry::instance()->share(shareId);
    activity.shareName = share.displayName.isEmpty() ? shareId : share.displayName;
    activity.relativePath = LanPathSafety::toProtocolPath(relativePath);
    activity.totalCount = totalCount;
    activity.doneCount = doneCount;
    activity.bytes = bytes;
    activity.detail = detail;
    activity.errorMessage = errorMessage;
    activity.skippedFiles = phase == LanActivityPhase::Completed ? m_progress.skippedFiles : 0;
    emit remoteActivity(activity);
}

void LanSession::recordOutcome(LanTransferOutcomeStatus status)
{
    LanTransferOutcomeRecord record;
    record.requestId = m_progress.requestId;
    record.executionId = m_executionId;
    record.status = status;
    record.filesTransferred = m_progress.completedFiles;
    record.filesSkipped = m_progress.skippedFiles;
    LanTransferOutcomeStore::record(record);
}

QString LanSession::transferCompletionMessage(const TransferProgressState &state)
{
    QString text = QCoreApplication::translate("QObject", "転送完了\n成功: %1\n同名スキップ: %2\n変更中スキップ: %3\n失敗: 0")
                       .arg(state.completedFiles)
                       .arg(state.skippedConflictFiles)
                       .arg(state.skippedChangedFiles);
    if (state.skippedMissingFiles > 0)
        text += QCoreApplication::translate("QObject", "\n見つからないスキップ: %1").arg(state.skippedMissingFiles);
    if (state.autoRenameFiles > 0)
        text += QCoreApplication::translate("QObject", "\n名前変更: %1").arg(state.autoRenameFiles);
    if (state.overwrittenFiles > 0)
        text += QCoreApplication::translate("QObject", "\n上書き: %1").arg(state.overwrittenFiles);
    return text;
}

void LanSession::logLan(const QString &event, const QString &detail)
{
    if (m_quietWhileStranger && isUnprovenStranger())
        return;
    QString line = QStringLiteral("[LAN] %1").arg(event);
    // The peer's id and name are its own words: escaped, they cannot start
    // a line of their own.
    if (!m_remoteDevice.deviceId.isEmpty())
        line += QStringLiteral(" device=%1").arg(LanLogFile::escapeControlCharacters(m_remoteDevice.deviceId));
    if (!m_remoteDevice.deviceName.isEmpty())
        line += QStringLiteral(" peer=%1").arg(LanLogFile::escapeControlCharacters(m_remoteDevice.deviceName));
    if (m_connection && !m_connection->peerAddress().isEmpty())
        line += QStringLiteral(" host=%1 port=%2")
                    .arg(m_connection->peerAddressText(), QString::number(m_connection->peerPort()));
    line += QStringLiteral(" session=%1").arg(kindName(m_kind));
    if (!detail.isEmpty())
        line += QLatin1Char(' ') + detail;
    emit const_cast<LanSession *>(this)->logLine(line);
}

void LanSession::logSessionEvent(const QString &event) const
{
    if (m_quietWhileStranger && isUnprovenStranger())
        return;
    const LanConnection *connection = m_connection.data();
    const QString closeSource = connection ? connection->closeSource() : QString();
    const QString peer = LanLogFile::escapeControlCharacters(m_remoteDevice.deviceName.isEmpty()
                                                                 ? m_remoteDevice.deviceId
                                                                 : m_remoteDevice.deviceName);
    const QString line
        = QStringLiteral("[LAN] session=%1 kind=%2 execution=%3 request=%4 state=%5 lastMsg=%6 fileIndex=%7 "
                         "completed=%8/%9 bytes=%10/%11 lastRecvAgoMs=%12 lastWriteAgoMs=%13 bytesToWrite=%14 "
                         "ioBusy=%15 closeSrc=%16 %17")
              .arg(connectionId(), kindName(m_kind),
                   m_executionId.isEmpty() ? QStringLiteral("-") : m_executionId, m_progress.requestId,
                   statusName(m_progress.status),
                   LanProtocol::messageTypeName(static_cast<LanProtocol::MessageType>(m_lastMessageType)),
                   QString::number(m_currentItemIndex), QString::number(m_progress.completedFiles),
                   QString::number(m_progress.totalFiles), QString::number(m_progress.completedBytes),
                   QString::number(m_progress.totalBytes),
                   QString::number(connection ? connection->lastRecvAgoMs() : qint64(-1)),
                   QString::number(connection ? connection->lastWriteProgressAgoMs() : qint64(-1)),
                   QString::number(connection ? connection->queuedWriteBytes() : qint64(-1)),
                   QString::number(m_ioBusy ? 1 : 0), closeSource.isEmpty() ? QStringLiteral("-") : closeSource,
                   QStringLiteral("peer=%1 thread=%2 %3")
                       .arg(peer, QString::number(quintptr(QThread::currentThreadId()), 16), event));
    qInfo().noquote() << line;
    emit const_cast<LanSession *>(this)->logLine(line);
}
