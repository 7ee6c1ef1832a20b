#include "lan/session/LanSession.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanDirectoryListJson.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanRemoteFs.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

// Remote file operations. The client half sends a ready body and turns the
// answer into one result. The host half runs each request of the peer on
// the global pool, one at a time in arrival order, so a long copy never
// holds the LAN thread (and every other peer's session on it); a finished
// session sends nothing more, and a raised cancel flag stops a copy or move
// before its next item.

namespace {
struct LanSessionFsOpName
{
    const char *name;
    LanProtocol::MessageType request;
};

constexpr LanSessionFsOpName lanSessionFsOpNames[] = {
    {"createDirectory", LanProtocol::CreateDirectoryRequest},
    {"createFile", LanProtocol::CreateFileRequest},
    {"rename", LanProtocol::RenameRequest},
    {"delete", LanProtocol::DeleteRequest},
    {"copy", LanProtocol::CopyRequest},
    {"move", LanProtocol::MoveRequest},
    {"batchRename", LanProtocol::BatchRenameRequest},
    {"sortDistribute", LanProtocol::SortDistributionRequest},
};

QMutex lanSessionFsOpHookMutex;
std::function<void(int, const std::atomic<bool> *)> lanSessionFsOpItemHook;

void lanSessionFsOpRunItemHook(int index, const std::atomic<bool> *cancel)
{
    std::function<void(int, const std::atomic<bool> *)> hook;
    {
        QMutexLocker lock(&lanSessionFsOpHookMutex);
        hook = lanSessionFsOpItemHook;
    }
    if (hook)
        hook(index, cancel);
}

qint64 lanSessionFsOpOptionalInt64(const QJsonObject &object, const QString &key)
{
    if (!object.contains(key))
        return -1;
    return object.value(key).toVariant().toLongLong();
}

// One item of a delete, single form or batch element.
bool lanSessionFsOpDeleteOne(const QJsonObject &item, bool emptyOnly, QString *code)
{
    const QString shareId = item.value(QStringLiteral("shareId")).toString();
    const QString path = item.value(QStringLiteral("relativePath")).toString();
    if (emptyOnly)
        return LanRemoteFs::deleteDirectoryIfEmpty(
            shareId, path, code, item.value(QStringLiteral("mustBeUnderRelativeRoot")).toString());
    return LanRemoteFs::deletePathIfMetadataMatches(
        shareId, path, lanSessionFsOpOptionalInt64(item, QStringLiteral("expectedSize")),
        lanSessionFsOpOptionalInt64(item, QStringLiteral("expectedModifiedTime")), code);
}

LanActivityType lanSessionFsOpActivity(LanProtocol::MessageType type)
{
    switch (type) {
    case LanProtocol::DeleteRequest:
        return LanActivityType::Delete;
    case LanProtocol::CreateDirectoryRequest:
        return LanActivityType::CreateFolder;
    case LanProtocol::CreateFileRequest:
        return LanActivityType::CreateFile;
    case LanProtocol::RenameRequest:
        return LanActivityType::Rename;
    case LanProtocol::CopyRequest:
        return LanActivityType::Copy;
    case LanProtocol::MoveRequest:
        return LanActivityType::Move;
    default:
        return LanActivityType::BatchRename;
    }
}

LanProtocol::MessageType lanSessionFsOpResponseType(LanProtocol::MessageType type)
{
    switch (type) {
    case LanProtocol::DeleteRequest:
        return LanProtocol::DeleteResponse;
    case LanProtocol::CreateDirectoryRequest:
        return LanProtocol::CreateDirectoryResponse;
    case LanProtocol::CreateFileRequest:
        return LanProtocol::CreateFileResponse;
    case LanProtocol::RenameRequest:
        return LanProtocol::RenameResponse;
    case LanProtocol::CopyRequest:
        return LanProtocol::CopyResponse;
    case LanProtocol::MoveRequest:
        return LanProtocol::MoveResponse;
    case LanProtocol::ListDirectoryRequest:
        return LanProtocol::ListDirectoryResponse;
    default:
        return LanProtocol::BatchRenameResponse;
    }
}
} // namespace

void LanSession::setHostItemHookForTesting(std::function<void(int itemIndex, const std::atomic<bool> *cancel)> hook)
{
    QMutexLocker lock(&lanSessionFsOpHookMutex);
    lanSessionFsOpItemHook = std::move(hook);
}

TransferConflictPolicy LanSession::conflictPolicyFromWire(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("autorename") || word == QLatin1String("auto-rename")
        || word == QLatin1String("auto_rename") || word == QLatin1String("rename"))
        return TransferConflictPolicy::AutoRename;
    if (word == QLatin1String("overwrite"))
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
}

// --- client half ---

void LanSession::requestFsOp(const QString &operation, const QJsonObject &body)
{
    if (!m_connection)
        return;
    m_pendingFsOpRequestId = jsonString(body, QStringLiteral("requestId"));
    m_pendingFsOpName = operation;
    m_cancelRequested->exchange(false);
    LanProtocol::MessageType type = LanProtocol::Hello;
    bool known = false;
    for (const LanSessionFsOpName &entry : lanSessionFsOpNames) {
        if (operation == QLatin1String(entry.name)) {
            type = entry.request;
            known = true;
            break;
        }
    }
    if (!known) {
        failPendingFsOp(QStringLiteral("operation_failed"), QString());
        return;
    }
    if (type == LanProtocol::SortDistributionRequest) {
        m_progress = TransferProgressState();
        m_progress.requestId = m_pendingFsOpRequestId;
        m_progress.direction = TransferDirection::RemoteOperation;
        m_progress.status = TransferSessionStatus::Transferring;
        m_progress.peerDeviceId = m_remoteDevice.deviceId;
        m_progress.peerName = m_remoteDevice.deviceName;
        m_progress.message = tr("%1で振り分け中").arg(m_remoteDevice.deviceName);
        const qint64 now = LanClock::nowMs();
        m_progressStartMs = now;
        m_lastProgressMs = now;
        emitProgress();
        emit remoteOpProgress(m_progress);
    }
    m_connection->sendJson(type, body);
}

void LanSession::requestDelete(const QString &requestId, const QString &shareId, const QString &relativePath,
                               qint64 expectedSize, qint64 expectedModifiedMs)
{
    if (!m_connection)
        return;
    QJsonObject body;
    body.insert(QStringLiteral("requestId"), requestId);
    body.insert(QStringLiteral("shareId"), shareId);
    body.insert(QStringLiteral("relativePath"), LanPathSafety::toProtocolPath(relativePath));
    if (expectedSize >= 0)
        body.insert(QStringLiteral("expectedSize"), expectedSize);
    if (expectedModifiedMs >= 0)
        body.insert(QStringLiteral("expectedModifiedTime"), expectedModifiedMs);
    m_connection->sendJson(LanProtocol::DeleteRequest, body);
}

void LanSession::handleFsOpResponse(const QJsonObject &body, const QString &operation)
{
    LanFsOpResult result;
    result.requestId = jsonString(body, QStringLiteral("requestId"));
    result.op = operation;
    result.ok = body.value(QStringLiteral("ok")).toBool(false);
    result.errorCode = jsonString(body, QStringLiteral("errorCode"));
    result.errorMessage = jsonString(body, QStringLiteral("errorMessage"));
    if (result.errorMessage.isEmpty() && !result.errorCode.isEmpty())
        result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    result.deviceId = m_remoteDevice.deviceId;
    result.shareId = jsonString(body, QStringLiteral("shareId"));
    result.relativePath = jsonString(body, QStringLiteral("relativePath"));
    result.completed = body.value(QStringLiteral("completed")).toInt(0);
    result.total = body.value(QStringLiteral("total")).toInt(0);
    m_pendingFsOpRequestId.clear();
    m_pendingFsOpName.clear();
    if (m_progress.direction == TransferDirection::RemoteOperation) {
        if (result.ok) {
            m_progress.status = TransferSessionStatus::Success;
            m_progress.message = tr("振り分けが完了しました。");
            m_progress.errorMessage.clear();
        } else {
            m_progress.status = result.errorCode == QLatin1String("cancelled") ? TransferSessionStatus::Cancelled
                                                                               : TransferSessionStatus::Failed;
            m_progress.message = result.errorMessage;
            m_progress.errorMessage = result.errorMessage;
        }
        emitProgress();
        emit remoteOpProgress(m_progress);
        m_progress.direction = TransferDirection::None;
        m_progress.status = TransferSessionStatus::Idle;
    }
    emit fsOpFinished(result);
}

void LanSession::handleDeleteResponse(const QJsonObject &body)
{
    LanDeleteResult result;
    result.requestId = jsonString(body, QStringLiteral("requestId"));
    result.ok = body.value(QStringLiteral("ok")).toBool(false);
    result.errorCode = jsonString(body, QStringLiteral("errorCode"));
    result.errorMessage = jsonString(body, QStringLiteral("errorMessage"));
    if (result.errorMessage.isEmpty() && !result.errorCode.isEmpty())
        result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    emit deleteFinished(result);
    if (m_pendingFsOpName == QLatin1String("delete"))
        handleFsOpResponse(body, QStringLiteral("delete"));
}

void LanSession::failPendingFsOp(const QString &code, const QString &message)
{
    if (m_pendingFsOpRequestId.isEmpty())
        return;
    LanFsOpResult result;
    result.requestId = m_pendingFsOpRequestId;
    result.op = m_pendingFsOpName;
    result.ok = false;
    result.errorCode = code;
    result.errorMessage = message.isEmpty() ? LanProtocol::userErrorMessage(code) : message;
    result.deviceId = m_remoteDevice.deviceId;
    m_pendingFsOpRequestId.clear();
    m_pendingFsOpName.clear();
    if (m_progress.direction == TransferDirection::RemoteOperation) {
        m_progress.status = TransferSessionStatus::Failed;
        m_progress.message = result.errorMessage;
        m_progress.errorMessage = result.errorMessage;
        emitProgress();
        emit remoteOpProgress(m_progress);
        m_progress.direction = TransferDirection::None;
    }
    emit fsOpFinished(result);
}

// --- host half ---

void LanSession::enqueueHostFileOperation(LanProtocol::MessageType type, const QJsonObject &body)
{
    if (!ensureAuthenticatedRequest())
        return;
    // A peer cannot pile up work without bound behind a long operation:
    // past the limit a request is refused at once, still with its answer.
    if (m_hostFileOperations.size() >= MaxQueuedHostFileOperations) {
        HostFileOperationOutcome refused;
        refused.errorCode = QStringLiteral("operation_failed");
        refused.activityShareId = jsonString(body, QStringLiteral("shareId"));
        finishHostFileOperation(type, body, refused);
        return;
    }
    m_hostFileOperations.append({type, body});
    if (!m_hostFileOperationRunning)
        startNextHostFileOperation();
}

void LanSession::startNextHostFileOperation()
{
    if (m_sessionFinished || m_hostFileOperations.isEmpty()) {
        m_hostFileOperationRunning = false;
        return;
    }
    m_hostFileOperationRunning = true;
    const auto next = m_hostFileOperations.takeFirst();
    const LanProtocol::MessageType type = next.first;
    const QJsonObject body = next.second;
    // The task holds the cancel flag, never the session: it may outlive it.
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelRequested;
    auto *watcher = new QFutureWatcher<HostFileOperationOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, type, body] {
        const HostFileOperationOutcome outcome = watcher->result();
        watcher->deleteLater();
        if (m_sessionFinished) {
            m_hostFileOperationRunning = false;
            return;
        }
        finishHostFileOperation(type, body, outcome);
        startNextHostFileOperation();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [type, body, cancel] {
        return runHostFileOperation(type, body, cancel.get());
    }));
}

LanSession::HostFileOperationOutcome LanSession::runHostFileOperation(LanProtocol::MessageType type,
                                                                       const QJsonObject &body,
                                                                       const std::atomic<bool> *cancel)
{
    HostFileOperationOutcome out;
    const auto text = [&body](const char *key) { return body.value(QLatin1String(key)).toString(); };
    switch (type) {
    case LanProtocol::ListDirectoryRequest: {
        out.ok = LanRemoteFs::listDirectory(text("shareId"), text("relativePath"), &out.entries, &out.freeBytes,
                                            &out.writable, &out.errorCode);
        if (!out.ok) {
            out.entries.clear();
            out.freeBytes = -1;
            out.writable = false;
        }
        return out;
    }
    case LanProtocol::CreateDirectoryRequest:
    case LanProtocol::CreateFileRequest:
    case LanProtocol::RenameRequest: {
        const QString shareId = text("shareId");
        const QString path = text("relativePath");
        if (type == LanProtocol::CreateDirectoryRequest)
            out.ok = LanRemoteFs::createDirectory(shareId, path, text("name"), &out.errorCode);
        else if (type == LanProtocol::CreateFileRequest)
            out.ok = LanRemoteFs::createFile(shareId, path, text("name"), &out.errorCode);
        else
            out.ok = LanRemoteFs::renamePath(shareId, path, text("newName"), &out.errorCode);
        out.activityShareId = shareId;
        out.activityPath = path;
        out.totalCount = 1;
        return out;
    }
    case LanProtocol::DeleteRequest: {
        const bool emptyOnly = body.value(QStringLiteral("emptyOnly")).toBool(false);
        const QJsonArray items = body.value(QStringLiteral("items")).toArray();
        if (items.isEmpty()) {
            out.totalCount = 1;
            out.activityShareId = text("shareId");
            out.activityPath = text("relativePath");
            out.ok = lanSessionFsOpDeleteOne(body, emptyOnly, &out.errorCode);
            return out;
        }
        out.totalCount = int(items.size());
        out.ok = true;
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            out.activityShareId = item.value(QStringLiteral("shareId")).toString();
            out.activityPath = item.value(QStringLiteral("relativePath")).toString();
            const bool itemEmptyOnly = item.value(QStringLiteral("emptyOnly")).toBool(emptyOnly);
            if (!lanSessionFsOpDeleteOne(item, itemEmptyOnly, &out.errorCode)) {
                out.ok = false;
                break;
            }
        }
        if (out.ok)
            out.errorCode.clear();
        return out;
    }
    case LanProtocol::CopyRequest:
    case LanProtocol::MoveRequest: {
        const TransferConflictPolicy policy = conflictPolicyFromWire(text("conflictPolicy"));
        const QJsonArray items = body.value(QStringLiteral("items")).toArray();
        out.totalCount = int(items.size());
        if (!items.isEmpty()) {
            const QJsonObject first = items.first().toObject();
            out.activityShareId = first.value(QStringLiteral("sourceShareId")).toString();
            out.activityPath = first.value(QStringLiteral("sourceRelativePath")).toString();
        }
        out.ok = true;
        // An item whose file changed while it was copied is kept whole and
        // the next items still go; the answer then tells of the change.
        QString keptCode;
        int index = 0;
        for (const QJsonValue &value : items) {
            lanSessionFsOpRunItemHook(index++, cancel);
            const QJsonObject item = value.toObject();
            LanCopySpec spec;
            spec.sourceShareId = item.value(QStringLiteral("sourceShareId")).toString();
            spec.sourceRelativePath = item.value(QStringLiteral("sourceRelativePath")).toString();
            spec.destinationShareId = item.value(QStringLiteral("destinationShareId")).toString();
            spec.destinationRelativePath = item.value(QStringLiteral("destinationRelativePath")).toString();
            spec.conflictPolicy = policy;
            // A Cancel that arrived meanwhile stops before the next item.
            if (cancel && cancel->load()) {
                out.ok = false;
                out.errorCode = QStringLiteral("cancelled");
                break;
            }
            const bool done = type == LanProtocol::CopyRequest ? LanRemoteFs::copyItem(spec, &out.errorCode, cancel)
                                                               : LanRemoteFs::moveItem(spec, &out.errorCode, cancel);
            if (!done && (out.errorCode == QLatin1String("source_changed")
                          || out.errorCode == QLatin1String("operation_failed"))) {
                if (keptCode != QLatin1String("source_changed"))
                    keptCode = out.errorCode;
                out.errorCode.clear();
                continue;
            }
            if (!done) {
                out.ok = false;
                break;
            }
        }
        if (out.ok && !keptCode.isEmpty()) {
            out.ok = false;
            out.errorCode = keptCode;
        }
        if (out.ok)
            out.errorCode.clear();
        return out;
    }
    case LanProtocol::BatchRenameRequest:
    default: {
        const QString shareId = text("shareId");
        QList<LanRenamePair> pairs;
        const QJsonArray items = body.value(QStringLiteral("items")).toArray();
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            pairs.append({item.value(QStringLiteral("relativePath")).toString(),
                          item.value(QStringLiteral("newName")).toString()});
        }
        out.ok = LanRemoteFs::batchRename(shareId, pairs, &out.errorCode);
        out.activityShareId = shareId;
        out.totalCount = int(pairs.size());
        return out;
    }
    }
}

void LanSession::finishHostFileOperation(LanProtocol::MessageType type, const QJsonObject &body,
                                         const HostFileOperationOutcome &outcome)
{
    const QString requestId = jsonString(body, QStringLiteral("requestId"));
    const QString code = outcome.ok ? QString() : (outcome.errorCode.isEmpty() ? QStringLiteral("io_error")
                                                                                : outcome.errorCode);
    if (type == LanProtocol::ListDirectoryRequest) {
        const QString shareId = jsonString(body, QStringLiteral("shareId"));
        const QString path = jsonString(body, QStringLiteral("relativePath"));
        if (!outcome.ok)
            emit logLine(tr("DirectoryList error share=%1 path=%2 code=%3").arg(shareId, path, code));
        // Written as text directly: a QJsonObject per entry costs more than
        // the listing itself for large folders; the bytes are the same.
        LanDirectoryListResult response;
        response.requestId = requestId;
        response.shareId = shareId;
        response.relativePath = path;
        response.ok = outcome.ok;
        response.writable = outcome.ok && outcome.writable;
        response.freeBytes = outcome.ok ? outcome.freeBytes : qint64(-1);
        if (!outcome.ok) {
            response.errorCode = code;
            response.errorMessage = LanProtocol::userErrorMessage(code);
        }
        response.entries = outcome.entries;
        if (m_connection)
            m_connection->sendJsonText(LanProtocol::ListDirectoryResponse, LanDirectoryListJson::response(response));
        return;
    }
    emitRemoteActivity(lanSessionFsOpActivity(type),
                       outcome.ok ? LanActivityPhase::Completed : LanActivityPhase::Failed, outcome.activityShareId,
                       outcome.activityPath, outcome.totalCount, 0, requestId, code, QString(), 0);
    QString shareId;
    QString path;
    if (type == LanProtocol::CreateDirectoryRequest || type == LanProtocol::CreateFileRequest
        || type == LanProtocol::RenameRequest || type == LanProtocol::BatchRenameRequest)
        shareId = jsonString(body, QStringLiteral("shareId"));
    if (type == LanProtocol::CreateDirectoryRequest || type == LanProtocol::CreateFileRequest
        || type == LanProtocol::RenameRequest)
        path = jsonString(body, QStringLiteral("relativePath"));
    sendFsOpResponse(lanSessionFsOpResponseType(type), requestId, outcome.ok, code, shareId, path);
}

void LanSession::sendFsOpResponse(LanProtocol::MessageType type, const QString &requestId, bool ok,
                                  const QString &code, const QString &shareId, const QString &relativePath)
{
    QJsonObject response;
    response.insert(QStringLiteral("requestId"), requestId);
    response.insert(QStringLiteral("ok"), ok);
    if (!shareId.isEmpty())
        response.insert(QStringLiteral("shareId"), shareId);
    if (!relativePath.isEmpty())
        response.insert(QStringLiteral("relativePath"), relativePath);
    if (!ok) {
        response.insert(QStringLiteral("errorCode"), code);
        response.insert(QStringLiteral("errorMessage"), LanProtocol::userErrorMessage(code));
    }
    if (m_connection)
        m_connection->sendJson(type, response);
}
