#include "lan/protocol/LanSentFiles.h"
#include "lan/transfer/LanPushSender.h"

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanJobThread.h"
#include "transfer/TransferItemType.h"
#include "lan/session/LanSession.h"
#include "platform/NativePath.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <QTimer>

LanPushSender::LanPushSender(LanConnection *connection, const Config &config, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_config(config)
{
    m_config.chunkBytes = qBound(1024 * 1024, m_config.chunkBytes, 8 * 1024 * 1024);
    m_progress.requestId = config.requestId;
    m_progress.direction = TransferDirection::Send;
    m_progress.status = TransferSessionStatus::Transferring;
    m_progress.itemCount = qint32(config.items.size());
    for (const TransferItem &item : config.items) {
        if (item.type == TransferItemType::File) {
            ++m_progress.totalFiles;
            if (item.size > 0)
                m_progress.totalBytes += item.size;
        }
    }
}

LanPushSender::~LanPushSender()
{
    stopReadAhead();
}

void LanPushSender::start()
{
    if (m_state != State::Idle)
        return;
    m_index = 0;
    startSendingNextItem();
}

void LanPushSender::cancel()
{
    m_cancelRequested = true;
}

void LanPushSender::handleJson(LanProtocol::MessageType type, const QJsonObject &body)
{
    if (m_finished)
        return;
    switch (type) {
    case LanProtocol::FileReady:
        handleFileReady(body);
        break;
    case LanProtocol::FileSkip:
        handleFileSkip(body);
        break;
    case LanProtocol::TransferCompleteAck:
        handleCompleteAck(body);
        break;
    default:
        break;
    }
}

void LanPushSender::startSendingNextItem()
{
    while (!m_finished) {
        if (m_cancelRequested) {
            finish(false, true, LanSession::tr("転送をキャンセルしました。"));
            return;
        }
        if (m_index >= m_config.items.size()) {
            QJsonObject complete;
            complete.insert(QStringLiteral("requestId"), m_config.requestId);
            complete.insert(QStringLiteral("success"), true);
            complete.insert(QStringLiteral("filesTransferred"), m_progress.completedFiles);
            complete.insert(QStringLiteral("bytesTransferred"), double(m_progress.completedBytes));
            complete.insert(QStringLiteral("filesSkipped"), m_progress.skippedFiles);
            complete.insert(QStringLiteral("filesSkippedChanged"), m_progress.skippedChangedFiles);
            complete.insert(QStringLiteral("filesSkippedMissing"), m_progress.skippedMissingFiles);
            complete.insert(QStringLiteral("filesSkippedConflict"), m_progress.skippedConflictFiles);
            send(LanProtocol::TransferComplete, complete);
            emit logLine(QStringLiteral("[LAN] TransferComplete sent waiting ack files=%1 skipped=%2")
                             .arg(m_progress.completedFiles)
                             .arg(m_progress.skippedFiles));
            m_state = State::WaitingAck;
            m_waitingAck = true;
            m_progress.status = TransferSessionStatus::WaitingCompleteAck;
            m_progress.message = LanSession::tr("転送結果を確認中");
            emit progressUpdated(m_progress);
            return;
        }
        const TransferItem &item = m_config.items.at(m_index);
        m_progress.currentFilePath = item.relativePath;
        m_progress.currentFileName = item.relativePath.section(QLatin1Char('/'), -1);
        m_progress.currentFileBytes = 0;
        m_progress.currentFileTotalBytes = item.type == TransferItemType::File ? item.size : 0;
        emit progressUpdated(m_progress);
        if (item.type == TransferItemType::Directory) {
            QJsonObject entry;
            entry.insert(QStringLiteral("requestId"), m_config.requestId);
            entry.insert(QStringLiteral("relativePath"), item.relativePath);
            entry.insert(QStringLiteral("modifiedTime"), double(item.modifiedTime));
            send(LanProtocol::DirectoryEntry, entry);
            ++m_index;
            continue;
        }
        const LanSendSource::OpenResult opened =
            m_source.open(item.localPath, item.expectedMetadata, item.size, item.modifiedTime);
        if (opened == LanSendSource::OpenResult::SourceMissing) {
            skipSendingCurrentItem(TransferSkipReason::SourceMissing);
            return;
        }
        if (opened == LanSendSource::OpenResult::SourceChanged) {
            skipSendingCurrentItem(TransferSkipReason::SourceChanged);
            return;
        }
        if (opened == LanSendSource::OpenResult::Unreadable) {
            finish(false, false, LanSession::tr("読み取りできません: %1").arg(NativePath::displayText(item.relativePath)));
            return;
        }
        m_digest.reset(m_config.hash ? new LanFileDigest : nullptr);
        m_sentOfFile = 0;
        QJsonObject begin = item.toJson();
        begin.insert(QStringLiteral("requestId"), m_config.requestId);
        // No data before the receiver answered for this file: Skip and Ask
        // must land on the file they were asked about.
        m_state = State::WaitingReady;
        send(LanProtocol::FileBegin, begin);
        return;
    }
}

bool LanPushSender::namesCurrentFile(const QJsonObject &body) const
{
    return m_index < m_config.items.size()
           && body.value(QStringLiteral("relativePath")).toString() == m_config.items.at(m_index).relativePath;
}

void LanPushSender::handleFileReady(const QJsonObject &body)
{
    if (m_state != State::WaitingReady || !namesCurrentFile(body)) {
        emit logLine(QStringLiteral("[LAN] FileReady ignored relativePath=%1")
                         .arg(body.value(QStringLiteral("relativePath")).toString()));
        return;
    }
    m_state = State::Streaming;
    continueSendingFile();
}

void LanPushSender::onWriteReady()
{
    if (m_state == State::Streaming)
        continueSendingFile();
}

void LanPushSender::continueSendingFile()
{
    if (m_inLoop || m_state != State::Streaming || !m_source.isOpen() || !m_connection)
        return;
    if (m_cancelRequested) {
        finish(false, true, LanSession::tr("転送をキャンセルしました。"));
        return;
    }
    m_inLoop = true;
    while (m_state == State::Streaming && m_connection && m_connection->canSendPayload()) {
        // The chunk is read straight into its frame, which is sealed where
        // it lies.
        QByteArray frame;
        qint64 got = 0;
        const bool ok = takeChunk(&frame, &got);
        if (!ok) {
            m_inLoop = false;
            skipSendingCurrentItem(TransferSkipReason::SourceChanged);
            return;
        }
        if (got > 0) {
            if (m_digest)
                m_digest->add(QByteArrayView(frame.constData() + LanConnection::BinaryFramePayloadOffset, got));
            if (!m_connection->sendBinaryFrame(LanProtocol::FileChunk, std::move(frame), got)) {
                m_inLoop = false;
                finish(false, false, LanSession::tr("送信に失敗しました。"));
                return;
            }
            m_connection->pushQueuedBytes();
            m_sentOfFile += got;
            m_progress.currentFileBytes = m_sentOfFile;
            m_progress.completedBytes += got;
            continue;
        }
        m_connection->returnBinaryFrame(frame);
        // End of the file: the source must still be what was planned, and
        // the open file what it was before its bytes were read (a write whose
        // time was put back still moved the change time).
        SourceMetadataSnapshot current;
        TransferSkipReason reason = m_source.recheck(&current);
        if (reason == TransferSkipReason::None && !m_source.unchangedSinceOpen())
            reason = TransferSkipReason::SourceChanged;
        m_inLoop = false;
        if (reason != TransferSkipReason::None) {
            skipSendingCurrentItem(reason);
            return;
        }
        const TransferItem &item = m_config.items.at(m_index);
        QJsonObject end;
        end.insert(QStringLiteral("requestId"), m_config.requestId);
        end.insert(QStringLiteral("relativePath"), item.relativePath);
        end.insert(QStringLiteral("size"), double(m_sentOfFile));
        if (m_digest)
            end.insert(QStringLiteral("hash"), m_digest->finishHex());
        send(LanProtocol::FileEnd, end);
        finishSendingFile(false);
        return;
    }
    m_inLoop = false;
    emit progressUpdated(m_progress);
}

bool LanPushSender::takeChunk(QByteArray *frame, qint64 *got)
{
    const qint64 capacity = m_config.chunkBytes;
    bool ok = false;
    if (m_readAhead.inFlight) {
        ok = m_reader->waitIdle();
        *frame = std::move(m_readAhead.frame);
        *got = ok ? m_readAhead.got : 0;
        m_readAhead = ReadAhead();
    } else {
        *frame = m_connection->takeBinaryFrame(capacity);
        ok = m_source.readTo(frame->data() + LanConnection::BinaryFramePayloadOffset, capacity, got);
    }
    // While this chunk is sealed and sent, the reader fetches the next one
    // when the plan has more of the file; a file of one chunk needs no
    // thread.
    if (ok && *got > 0 && m_sentOfFile + *got < m_config.items.at(m_index).size) {
        if (!m_reader)
            m_reader = std::make_unique<LanJobThread>();
        m_readAhead.inFlight = true;
        m_readAhead.frame = m_connection->takeBinaryFrame(capacity);
        m_readAhead.got = 0;
        char *out = m_readAhead.frame.data() + LanConnection::BinaryFramePayloadOffset;
        qint64 *gotOut = &m_readAhead.got;
        LanSendSource *source = &m_source;
        m_reader->post([source, out, capacity, gotOut] { return source->readTo(out, capacity, gotOut); });
    }
    return ok;
}

void LanPushSender::stopReadAhead()
{
    if (!m_readAhead.inFlight)
        return;
    m_reader->waitIdle();
    if (m_connection)
        m_connection->returnBinaryFrame(m_readAhead.frame);
    m_readAhead = ReadAhead();
}

void LanPushSender::finishSendingFile(bool skipped)
{
    stopReadAhead();
    m_source.close();
    m_digest.reset();
    // Every file of the list leaves one outcome on this side too, so the
    // sender's result names the same files as the receiver's.
    if (m_index < m_config.items.size()) {
        TransferFileOutcome outcome;
        outcome.relativePath = m_config.items.at(m_index).relativePath;
        outcome.itemResult = skipped ? TransferItemResult(4) : TransferItemResult::Done;
        outcome.bytesWritten = skipped ? 0 : m_sentOfFile;
        outcome.sourceSeen = !skipped;
        if (!skipped) {
            outcome.sourceAtOpen = m_source.atOpen();
            // A peer that moves what it downloads asks to delete it next.
            LanSentFiles::note(m_config.items.at(m_index).localPath, m_source.atOpen());
        }
        m_outcomes.append(outcome);
    }
    if (!skipped) {
        ++m_progress.completedFiles;
    } else if (m_index < m_config.items.size()) {
        ++m_progress.skippedFiles;
        if (m_config.items.at(m_index).size > 0)
            m_progress.skippedBytes += m_config.items.at(m_index).size;
    }
    ++m_index;
    m_state = State::Idle;
    startSendingNextItem();
}

void LanPushSender::skipSendingCurrentItem(TransferSkipReason reason)
{
    if (m_index >= m_config.items.size())
        return;
    const TransferItem &item = m_config.items.at(m_index);
    const SourceMetadataSnapshot planned = SourceMetadataGuard::fromPlanned(item.size, item.modifiedTime, true);
    const SourceMetadataSnapshot current = SourceMetadataGuard::fromLocalPath(item.localPath);
    emit logLine(SourceMetadataGuard::logLine(m_progress.currentFileName, planned, current, reason));
    emit logLine(SourceMetadataGuard::userMessage(reason));
    QJsonObject skip;
    skip.insert(QStringLiteral("requestId"), m_config.requestId);
    skip.insert(QStringLiteral("relativePath"), item.relativePath);
    skip.insert(QStringLiteral("reason"), SourceMetadataGuard::skipReasonId(reason));
    skip.insert(QStringLiteral("plannedSize"), double(planned.size));
    skip.insert(QStringLiteral("currentSize"), double(current.size));
    skip.insert(QStringLiteral("plannedModifiedTime"), double(planned.mtimeMsUtc));
    skip.insert(QStringLiteral("currentModifiedTime"), double(current.mtimeMsUtc));
    send(LanProtocol::FileSkip, skip);
    recordSourceSkip(reason, item.size, item.localPath.isEmpty() ? item.relativePath : item.localPath);
    if (!m_progress.skippedNames.contains(item.relativePath))
        m_progress.skippedNames.append(item.relativePath);
    stopReadAhead();
    m_source.close();
    m_digest.reset();
    ++m_index;
    m_state = State::Idle;
    emit progressUpdated(m_progress);
    // Queued, so a long run of skips does not deepen the stack.
    QTimer::singleShot(0, this, [this] {
        if (m_state == State::Idle)
            startSendingNextItem();
    });
}

void LanPushSender::handleFileSkip(const QJsonObject &body)
{
    // Only an answer about the file waiting for its start counts.
    if (m_state != State::WaitingReady || !namesCurrentFile(body)) {
        emit logLine(QStringLiteral("[LAN] FileSkip ignored relativePath=%1")
                         .arg(body.value(QStringLiteral("relativePath")).toString()));
        return;
    }
    const TransferSkipReason reason =
        SourceMetadataGuard::skipReasonFromId(body.value(QStringLiteral("reason")).toString());
    if (reason == TransferSkipReason::None) {
        finishSendingFile(true); // the user at the receiver skipped it
        return;
    }
    const TransferItem &item = m_config.items.at(m_index);
    recordSourceSkip(reason, item.size, item.relativePath);
    m_progress.message = SourceMetadataGuard::userMessage(reason);
    emit logLine(m_progress.message);
    stopReadAhead();
    m_source.close();
    m_digest.reset();
    ++m_index;
    m_state = State::Idle;
    emit progressUpdated(m_progress);
    QTimer::singleShot(0, this, [this] {
        if (m_state == State::Idle)
            startSendingNextItem();
    });
}

void LanPushSender::handleCompleteAck(const QJsonObject &body)
{
    const QString requestId = body.value(QStringLiteral("requestId")).toString();
    if (!requestId.isEmpty() && !m_config.requestId.isEmpty() && requestId != m_config.requestId)
        return;
    if (!m_waitingAck) {
        emit logLine(QStringLiteral("[LAN] TransferCompleteAck ignored (not waiting)"));
        return;
    }
    m_waitingAck = false;
    const bool success = body.value(QStringLiteral("success")).toBool(true);
    const QString message = body.value(QStringLiteral("message")).toString();
    if (success) {
        QString text = LanSession::tr("送信が完了しました。");
        if (m_progress.skippedFiles > 0 || m_progress.autoRenameFiles > 0 || m_progress.overwrittenFiles > 0)
            text = LanSession::transferCompletionMessage(m_progress);
        // The receiver's plain success line tells what the receiver did
        // ("received"); this PC sent. Only its summary of counts, which it
        // alone knows (renames, overwrites on its disk), replaces our text.
        finish(true, false, message.contains(QLatin1Char('\n')) ? message : text);
        return;
    }
    finish(false, false, message.isEmpty() ? LanSession::tr("相手PCが転送完了を確認できませんでした。") : message);
}

void LanPushSender::recordSourceSkip(TransferSkipReason reason, qint64 plannedSize, const QString &path)
{
    ++m_progress.skippedFiles;
    if (reason == TransferSkipReason::SourceMissing)
        ++m_progress.skippedMissingFiles;
    else if (reason == TransferSkipReason::DestinationExists)
        ++m_progress.skippedConflictFiles;
    else
        ++m_progress.skippedChangedFiles;
    if (plannedSize > 0)
        m_progress.skippedBytes += plannedSize;
    if (!path.isEmpty() && !m_progress.skippedNames.contains(path))
        m_progress.skippedNames.append(path);
    TransferFileOutcome outcome;
    outcome.relativePath = path;
    outcome.itemResult = SourceMetadataGuard::itemResultFor(reason);
    outcome.skipReason = reason;
    m_outcomes.append(outcome);
}

bool LanPushSender::send(LanProtocol::MessageType type, const QJsonObject &body)
{
    return m_connection && m_connection->isOpen() && m_connection->sendJson(type, body);
}

void LanPushSender::finish(bool success, bool cancelled, const QString &message)
{
    if (m_finished)
        return;
    m_finished = true;
    m_state = State::Done;
    stopReadAhead();
    m_reader.reset(); // the push is over: its read thread stops
    m_source.close();
    m_digest.reset();
    m_progress.status = success ? TransferSessionStatus::Success
                                : (cancelled ? TransferSessionStatus::Cancelled : TransferSessionStatus::Failed);
    m_progress.message = message;
    if (!success)
        m_progress.errorMessage = message;
    emit progressUpdated(m_progress);
    emit finished(success, cancelled, message);
}

void LanPushSender::abort(const QString &message, bool cancelled)
{
    finish(false, cancelled, message);
}
