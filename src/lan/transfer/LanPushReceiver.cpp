#include "lan/transfer/LanPushReceiver.h"

#include "lan/protocol/LanConnection.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanWireNumber.h"
#include "lan/session/LanSession.h"
#include "lan/transfer/LanFileDigest.h"
#include "platform/BeneathOpen.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "platform/PathText.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <QDir>
#include <QRegularExpression>
#include <QStorageInfo>

namespace {

QString lanPushReceiverFileName(const QString &relativePath)
{
    return NativePath::displayText(relativePath.section(QLatin1Char('/'), -1));
}

} // namespace

LanPushReceiver::LanPushReceiver(LanConnection *connection, const Config &config, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_config(config)
{
    m_config.receiveRoot = QDir::cleanPath(m_config.receiveRoot);
    m_accounted = QList<bool>(m_config.validatedItems.size(), false);
    m_progress.requestId = config.requestId;
    m_progress.direction = TransferDirection::Receive;
    m_progress.status = TransferSessionStatus::Transferring;
    m_progress.itemCount = qint32(m_config.validatedItems.size());
    for (const TransferItem &item : std::as_const(m_config.validatedItems)) {
        if (item.type == TransferItemType::File) {
            ++m_progress.totalFiles;
            if (item.size > 0)
                m_progress.totalBytes += item.size;
        }
    }
}

LanPushReceiver::~LanPushReceiver()
{
    cleanupPartial();
}

QString LanPushReceiver::usableExecutionId(const QString &peerValue, const QString &own)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z-]{1,64}")));
    return pattern.match(peerValue).hasMatch() ? peerValue : own;
}

QString LanPushReceiver::checkReceiveFolder(const QString &folder, qint64 totalBytes, QString *cleaned)
{
    const QString root = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    if (cleaned)
        *cleaned = root;
    if (root.isEmpty())
        return LanSession::tr("保存先が指定されていません。");
    if (!QDir().mkpath(root))
        return LanSession::tr("保存先フォルダーを作成できません。");
    const QStorageInfo storage(root);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && totalBytes > 0 && storage.bytesAvailable() < totalBytes)
        return LanSession::tr("保存先の空き容量が不足しています。");
    return QString();
}

void LanPushReceiver::handleJson(LanProtocol::MessageType type, const QJsonObject &body)
{
    if (m_finished)
        return;
    switch (type) {
    case LanProtocol::DirectoryEntry:
        handleDirectoryEntry(body);
        break;
    case LanProtocol::FileBegin:
        handleFileBegin(body);
        break;
    case LanProtocol::FileEnd:
        handleFileEnd(body);
        break;
    case LanProtocol::FileSkip:
        handleFileSkip(body);
        break;
    case LanProtocol::TransferComplete:
        handleTransferComplete(body);
        break;
    default:
        break;
    }
}

bool LanPushReceiver::takeNextItem(const QString &relativePath, TransferItemType type)
{
    if (m_config.acceptPath && m_nextIndex == m_config.validatedItems.size()) {
        if (m_config.announcedItemCount >= 0 && m_nextIndex >= m_config.announcedItemCount)
            return false;
        if (!m_config.acceptPath(relativePath))
            return false;
        TransferItem item;
        item.relativePath = relativePath;
        item.type = type;
        m_config.validatedItems.append(item);
        m_accounted.append(false);
        return true;
    }
    if (m_nextIndex >= m_config.validatedItems.size())
        return false;
    const TransferItem &expected = m_config.validatedItems.at(m_nextIndex);
    return expected.type == type && expected.relativePath == relativePath;
}

void LanPushReceiver::refusePath(const QString &relativePath, const QString &reason)
{
    sendError(QStringLiteral("path_unsafe"), reason);
    finish(false, false,
           LanSession::tr("安全でないパスのため受信を拒否しました: %1").arg(NativePath::displayText(relativePath)));
}

void LanPushReceiver::handleDirectoryEntry(const QJsonObject &body)
{
    const QString relativePath = body.value(QStringLiteral("relativePath")).toString();
    if (m_file.isOpen() || hasOpenQuestion() || !takeNextItem(relativePath, TransferItemType::Directory)) {
        refusePath(relativePath, QStringLiteral("item is not the next validated item"));
        return;
    }
    QString reason;
    const QString path = LanPathSafety::resolveUnderRoot(m_config.receiveRoot, relativePath, &reason);
    if (path.isEmpty()) {
        refusePath(relativePath, reason);
        return;
    }
    // Made below the root one component at a time, never through a link.
    int err = 0;
    const BeneathOpen::Fd folder = BeneathOpen::makeFolder(
        m_config.receiveRoot, LanPathSafety::toProtocolPath(relativePath), &err);
    if (!folder.isOpen()) {
        finish(false, false,
               LanSession::tr("フォルダーを作成できません: %1").arg(NativePath::displayText(QDir::toNativeSeparators(path))));
        return;
    }
    m_accounted[m_nextIndex] = true;
    ++m_nextIndex;
}

void LanPushReceiver::handleFileBegin(const QJsonObject &body)
{
    // A new file while a partial file is still open: that partial file is
    // not committed and must not stay behind.
    if (m_file.isOpen())
        cleanupPartial();
    if (hasOpenQuestion()) {
        // The sender must wait for the answer; starting another file now
        // would put the decision on the wrong file.
        refusePath(body.value(QStringLiteral("relativePath")).toString(),
                   QStringLiteral("file started while a conflict question is open"));
        return;
    }
    const TransferItem item = TransferItem::fromJson(body);
    if (!takeNextItem(item.relativePath, TransferItemType::File)) {
        refusePath(item.relativePath, QStringLiteral("item is not the next validated item"));
        return;
    }
    const int index = m_nextIndex++;
    m_progress.currentFilePath = item.relativePath;
    m_progress.currentFileName = lanPushReceiverFileName(item.relativePath);
    m_progress.currentFileBytes = 0;
    m_progress.currentFileTotalBytes = item.size;
    m_expectedSize = item.size;
    m_modifiedMs = item.modifiedTime;
    emit progressUpdated(m_progress);

    QString reason;
    const QString dest = LanPathSafety::resolveUnderRoot(m_config.receiveRoot, item.relativePath, &reason);
    if (dest.isEmpty()) {
        refusePath(item.relativePath, reason);
        return;
    }
    TransferConflictPolicy policy = TransferConflictPolicy::Skip;
    switch (m_config.policy) {
    case TransferDuplicatePolicy::Overwrite:
        policy = TransferConflictPolicy::Overwrite;
        break;
    case TransferDuplicatePolicy::Rename:
        policy = TransferConflictPolicy::AutoRename;
        break;
    case TransferDuplicatePolicy::Ask: {
        const NativeStat st = NativeStat::query(dest, NativeStat::Type, false);
        if (st.ok && st.regularFile) {
            m_pendingItem = item;
            m_pendingIndex = index;
            m_pendingPath = dest;
            emit conflictAskNeeded(item.relativePath, dest);
            return;
        }
        break;
    }
    default:
        break;
    }
    m_claim.release();
    const TransferConflictDecision decision = TransferConflictResolver::resolveFileDestination(dest, policy, &m_claim);
    if (decision.failed) {
        sendError(QStringLiteral("io_error"), decision.error);
        finish(false, false, decision.error);
        return;
    }
    if (decision.skip) {
        m_claim.release();
        const QString source = item.extra.value(QStringLiteral("sourceRelativePath")).toString();
        recordSourceSkip(TransferSkipReason::DestinationExists, item.size,
                         source.isEmpty() ? item.relativePath : source);
        m_accounted[index] = true;
        m_progress.message = decision.message;
        emit logLine(decision.message);
        emit progressUpdated(m_progress);
        QJsonObject skip;
        skip.insert(QStringLiteral("relativePath"), item.relativePath);
        skip.insert(QStringLiteral("reason"), SourceMetadataGuard::skipReasonId(TransferSkipReason::DestinationExists));
        skip.insert(QStringLiteral("plannedSize"), double(item.size));
        send(LanProtocol::FileSkip, skip);
        return;
    }
    m_inFlightIndex = index;
    openPartialFor(item, decision);
}

bool LanPushReceiver::openPartialFor(const TransferItem &item, const TransferConflictDecision &decision)
{
    if (decision.renamed) {
        ++m_progress.autoRenameFiles;
        m_progress.message = decision.message;
        emit logLine(decision.message);
    } else if (decision.replacing) {
        ++m_progress.overwrittenFiles;
        m_progress.message = decision.message;
    }
    m_inFlightItem = item;
    m_mayReplace = decision.replacing;
    QString error;
    const bool hash = m_config.verifyHash || !item.hash.isEmpty();
    if (!m_file.open(m_config.receiveRoot, decision.finalPath, m_config.executionId, hash, &error)) {
        m_claim.release();
        finish(false, false, error);
        return false;
    }
    QJsonObject ready;
    ready.insert(QStringLiteral("relativePath"), item.relativePath);
    send(LanProtocol::FileReady, ready);
    return true;
}

void LanPushReceiver::provideConflictDecision(const QString &decision, const QString &newName)
{
    if (m_finished || !hasOpenQuestion())
        return;
    const TransferItem item = m_pendingItem;
    const int index = m_pendingIndex;
    const QString pendingPath = m_pendingPath;
    m_pendingPath.clear();
    m_pendingIndex = -1;
    QJsonObject skip;
    skip.insert(QStringLiteral("relativePath"), item.relativePath);
    if (decision == QLatin1String("skip")) {
        // Declined here: the existing file stays, and the file leaves its
        // outcome and its count like a skip by policy.
        m_accounted[index] = true;
        const QString source = item.extra.value(QStringLiteral("sourceRelativePath")).toString();
        recordSourceSkip(TransferSkipReason::DestinationExists, item.size,
                         source.isEmpty() ? item.relativePath : source);
        emit progressUpdated(m_progress);
        skip.insert(QStringLiteral("reason"), SourceMetadataGuard::skipReasonId(TransferSkipReason::DestinationExists));
        skip.insert(QStringLiteral("plannedSize"), double(item.size));
        send(LanProtocol::FileSkip, skip);
        return;
    }
    if (decision == QLatin1String("cancel")) {
        cancel();
        QJsonObject body;
        body.insert(QStringLiteral("requestId"), m_config.requestId);
        send(LanProtocol::Cancel, body);
        finish(false, true, LanSession::tr("転送をキャンセルしました。"));
        return;
    }
    QString target = pendingPath;
    TransferConflictPolicy policy = TransferConflictPolicy::Overwrite;
    if (decision == QLatin1String("rename")) {
        policy = TransferConflictPolicy::AutoRename;
        if (!newName.isEmpty()) {
            target = LanPathSafety::resolveUnderRoot(m_config.receiveRoot, newName, nullptr);
            if (target.isEmpty()) {
                // A name that leaves the receive root writes nothing: the file is declined.
                emit logLine(QStringLiteral("[LAN] conflict rename refused name=%1").arg(newName));
                m_accounted[index] = true;
                send(LanProtocol::FileSkip, skip);
                return;
            }
        }
    }
    // The answer's file takes a claim (and a digest) like any other.
    m_claim.release();
    const TransferConflictDecision resolved =
        TransferConflictResolver::resolveFileDestination(target, policy, &m_claim);
    if (resolved.failed) {
        sendError(QStringLiteral("io_error"), resolved.error);
        finish(false, false, resolved.error);
        return;
    }
    m_inFlightIndex = index;
    openPartialFor(item, resolved);
}

void LanPushReceiver::handleChunk(const QByteArray &bytes)
{
    if (m_finished || !m_file.isOpen())
        return;
    if (m_cancelRequested) {
        finish(false, true, LanSession::tr("転送をキャンセルしました。"));
        return;
    }
    LanReceiveFile::WriteError error = LanReceiveFile::WriteError::None;
    if (!m_file.write(bytes, &error)) {
        failWrite(error);
        return;
    }
    m_progress.currentFileBytes = m_file.bytesWritten();
    m_progress.completedBytes += bytes.size();
    emit progressUpdated(m_progress);
}

void LanPushReceiver::failWrite(LanReceiveFile::WriteError error)
{
    const QString text = error == LanReceiveFile::WriteError::DiskFull
                             ? LanSession::tr("ディスクの空き容量が不足しました。")
                             : LanSession::tr("書き込みに失敗しました。");
    cleanupPartial();
    sendError(LanReceiveFile::errorCode(error), text);
    finish(false, false, text);
}

void LanPushReceiver::handleFileEnd(const QJsonObject &body)
{
    if (!m_file.isOpen())
        return;
    const QString fileName = m_progress.currentFileName;
    // The chunks may all be queued before the disk refused one of them: a
    // full disk is told as such, not as a file of the wrong size.
    LanReceiveFile::WriteError writeError = LanReceiveFile::WriteError::None;
    if (!m_file.drainWrites(&writeError)) {
        failWrite(writeError);
        return;
    }
    const qint64 announced = LanWireNumber::toInt64(body.value(QStringLiteral("size")), 0);
    const qint64 actual = m_file.sizeOnDisk();
    if ((announced > 0 && announced != actual) || (m_expectedSize > 0 && m_expectedSize != actual)) {
        cleanupPartial();
        finish(false, false, LanSession::tr("ファイルサイズが一致しません: %1").arg(fileName));
        return;
    }
    const QString peerHash = body.value(QStringLiteral("hash")).toString();
    const bool hashed = m_file.hashing();
    const QString ownHash = m_file.finishDigest();
    if (hashed && !peerHash.isEmpty() && !LanFileDigest::sameHex(ownHash, peerHash)) {
        cleanupPartial();
        finish(false, false, LanSession::tr("ファイルの検証に失敗しました: %1").arg(fileName));
        return;
    }
    const QString finalPath = m_file.finalPath();
    const qint64 bytes = m_file.bytesWritten();
    QString commitError;
    LanReceiveFile::WriteError flushError = LanReceiveFile::WriteError::None;
    if (!m_file.commit(m_mayReplace, true, m_modifiedMs, &commitError, &flushError, false)) {
        cleanupPartial();
        if (flushError != LanReceiveFile::WriteError::None)
            sendError(LanReceiveFile::errorCode(flushError), commitError);
        finish(false, false,
               commitError.isEmpty() ? LanSession::tr("ファイル名の確定に失敗しました: %1").arg(fileName) : commitError);
        return;
    }
    // The new name reaches the disk with its folder's flush, once per folder
    // before the completion is acknowledged.
    const QString folder = PathText::parentPath(finalPath);
    const QString relativeFolder = folder == m_config.receiveRoot ? QString() : folder.mid(m_config.receiveRoot.size() + 1);
    if (!m_unsyncedFolders.contains(relativeFolder))
        m_unsyncedFolders.append(relativeFolder);
    m_claim.release();
    // The outcome names the file by its source path, as a skip does: the
    // sender's FileEnd does not repeat it, its FileBegin did.
    QString source = body.value(QStringLiteral("sourceRelativePath")).toString();
    if (source.isEmpty())
        source = m_inFlightItem.extra.value(QStringLiteral("sourceRelativePath")).toString();
    recordFileOutcome(source.isEmpty() ? m_progress.currentFilePath : source, finalPath,
                      TransferItemResult(0), TransferSkipReason::None, qMax<qint64>(0, bytes));
    if (m_inFlightIndex >= 0)
        m_accounted[m_inFlightIndex] = true;
    m_inFlightIndex = -1;
    ++m_progress.completedFiles;
    emit progressUpdated(m_progress);
}

void LanPushReceiver::handleFileSkip(const QJsonObject &body)
{
    const QString relativePath = body.value(QStringLiteral("relativePath")).toString();
    TransferSkipReason reason = SourceMetadataGuard::skipReasonFromId(body.value(QStringLiteral("reason")).toString());
    // The skip names the file in flight, or the next validated file (a
    // source that failed its check before it was begun); anything else is
    // not ours to count.
    int index = -1;
    if (m_inFlightIndex >= 0 && m_inFlightItem.relativePath == relativePath)
        index = m_inFlightIndex;
    else if (!m_file.isOpen() && !hasOpenQuestion() && takeNextItem(relativePath, TransferItemType::File))
        index = m_nextIndex++;
    if (index < 0) {
        emit logLine(QStringLiteral("[LAN] FileSkip ignored relativePath=%1").arg(relativePath));
        return;
    }
    cleanupPartial();
    m_inFlightIndex = -1;
    if (reason == TransferSkipReason::None || reason == TransferSkipReason::DestinationExists)
        reason = TransferSkipReason::SourceChanged;
    recordSourceSkip(reason, LanWireNumber::toInt64(body.value(QStringLiteral("plannedSize")), 0), relativePath);
    m_accounted[index] = true;
    m_progress.currentFileName = lanPushReceiverFileName(relativePath);
    m_progress.message = SourceMetadataGuard::userMessage(reason);
    emit logLine(m_progress.message);
    emit progressUpdated(m_progress);
}

void LanPushReceiver::handleTransferComplete(const QJsonObject &body)
{
    const bool success = body.value(QStringLiteral("success")).toBool(true);
    auto mergeMax = [&body](qint32 &own, const char *key) {
        own = qMax<qint32>(own, qint32(LanWireNumber::toInt64(body.value(QLatin1String(key)), own)));
    };
    mergeMax(m_progress.skippedFiles, "filesSkipped");
    mergeMax(m_progress.skippedChangedFiles, "filesSkippedChanged");
    mergeMax(m_progress.skippedMissingFiles, "filesSkippedMissing");
    mergeMax(m_progress.skippedConflictFiles, "filesSkippedConflict");
    syncCommittedFolders();
    emit logLine(QStringLiteral("[LAN] TransferComplete received success=%1 openFile=%2 partial=%3")
                     .arg(success ? 1 : 0)
                     .arg(m_file.isOpen() ? 1 : 0)
                     .arg(m_file.partialPath().isEmpty() ? 0 : 1));
    if (m_file.isOpen() || hasOpenQuestion()) {
        const QString text = LanSession::tr("未確定の受信ファイルが残っているため完了できません。");
        sendCompleteAck(false, text);
        finish(false, false, text);
        return;
    }
    if (m_accounted.contains(false)
        || (m_config.acceptPath && m_nextIndex < m_config.announcedItemCount)) {
        const QString text = LanSession::tr("受信していない項目があるため完了できません。");
        sendCompleteAck(false, text);
        finish(false, false, text);
        return;
    }
    if (!success) {
        const QString text = LanSession::tr("転送に失敗しました。");
        sendCompleteAck(false, text);
        finish(false, false, text);
        return;
    }
    QString text = LanSession::tr("受信が完了しました。");
    if (m_progress.skippedFiles > 0 || m_progress.autoRenameFiles > 0 || m_progress.overwrittenFiles > 0)
        text = LanSession::transferCompletionMessage(m_progress);
    sendCompleteAck(true, text);
    finish(true, false, text);
}

void LanPushReceiver::recordSourceSkip(TransferSkipReason reason, qint64 plannedSize, const QString &path)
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
    recordFileOutcome(path, QString(), SourceMetadataGuard::itemResultFor(reason), reason, 0);
}

void LanPushReceiver::recordFileOutcome(const QString &path, const QString &destination, TransferItemResult result,
                                        TransferSkipReason reason, qint64 bytes)
{
    TransferFileOutcome outcome;
    outcome.relativePath = path;
    outcome.destinationPath = destination;
    outcome.itemResult = result;
    outcome.skipReason = reason;
    outcome.bytesWritten = bytes;
    m_outcomes.append(outcome);
}

void LanPushReceiver::syncCommittedFolders()
{
    for (const QString &folder : std::as_const(m_unsyncedFolders))
        LanReceiveFile::syncFolderBelow(m_config.receiveRoot, folder);
    m_unsyncedFolders.clear();
}

void LanPushReceiver::cleanupPartial()
{
    m_file.discard();
    m_claim.release();
}

void LanPushReceiver::cancel()
{
    m_cancelRequested = true;
}

void LanPushReceiver::send(LanProtocol::MessageType type, const QJsonObject &body)
{
    if (m_connection && m_connection->isOpen())
        m_connection->sendJson(type, body);
}

void LanPushReceiver::sendError(const QString &code, const QString &message)
{
    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("message"), message);
    send(LanProtocol::Error, body);
    emit logLine(QStringLiteral("[LAN] Error sent code=%1").arg(code));
}

void LanPushReceiver::sendCompleteAck(bool success, const QString &message)
{
    QJsonObject body;
    body.insert(QStringLiteral("requestId"), m_config.requestId);
    if (!m_config.executionId.isEmpty())
        body.insert(QStringLiteral("executionId"), m_config.executionId);
    body.insert(QStringLiteral("success"), success);
    body.insert(QStringLiteral("filesTransferred"), m_progress.completedFiles);
    body.insert(QStringLiteral("filesSkipped"), m_progress.skippedFiles);
    body.insert(QStringLiteral("message"), message);
    send(LanProtocol::TransferCompleteAck, body);
    emit logLine(QStringLiteral("[LAN] TransferCompleteAck sent success=%1 queued=%2")
                     .arg(success ? 1 : 0)
                     .arg(m_connection ? m_connection->queuedWriteBytes() : qint64(0)));
}

void LanPushReceiver::finish(bool success, bool cancelled, const QString &message)
{
    if (m_finished)
        return;
    m_finished = true;
    cleanupPartial();
    syncCommittedFolders();
    m_pendingPath.clear();
    m_progress.status = success ? TransferSessionStatus::Success
                                : (cancelled ? TransferSessionStatus::Cancelled : TransferSessionStatus::Failed);
    m_progress.message = message;
    if (!success)
        m_progress.errorMessage = message;
    emit progressUpdated(m_progress);
    emit finished(success, cancelled, message);
}

void LanPushReceiver::abort(const QString &message, bool cancelled)
{
    finish(false, cancelled, message);
}
