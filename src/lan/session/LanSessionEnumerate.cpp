#include "lan/session/LanSession.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/RemoteEntryType.h"
#include "lan/protocol/LanRemoteFs.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

// Remote file enumeration: the host lists on the pool and streams the list
// back in chunks paced by the socket's backlog; the requesting side
// gathers the chunks and reports the list once the response arrives.

namespace {
constexpr int lanSessionEnumerateChunkEntries = 100;
constexpr qint64 lanSessionEnumerateChunkBytes = 262144;

// Appends the string as the compact JSON writer would; false when it holds
// a character the plain path leaves to the writer (controls, surrogates).
bool lanSessionEnumerateAppendString(QByteArray *out, const QString &text)
{
    out->append('"');
    qsizetype runStart = 0;
    const qsizetype size = text.size();
    const QChar *data = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c < 0x20 || c == 0x7f || QChar::isSurrogate(c))
            return false;
        if (c == u'"' || c == u'\\') {
            out->append(QStringView(data + runStart, i - runStart).toUtf8());
            out->append('\\');
            out->append(char(c));
            runStart = i + 1;
        }
    }
    out->append(QStringView(data + runStart, size - runStart).toUtf8());
    out->append('"');
    return true;
}

qint64 lanSessionEnumerateKb(qint64 bytes)
{
    return (bytes + 1023) / 1024;
}
} // namespace

QByteArray LanSession::enumerateEntryText(const RemoteFileEntry &entry)
{
    // The bytes QJsonDocument writes for entry.toJson() in compact form
    // (keys in its sorted order), without building the object: a listing
    // of 100,000 files spends most of its stream time there otherwise.
    QByteArray out;
    out.reserve(96 + 3 * (entry.name.size() + entry.relativePath.size() + entry.shareId.size()));
    out.append('{');
    if (entry.createdTime > 0) {
        out.append("\"createdTime\":");
        out.append(QByteArray::number(entry.createdTime));
        out.append(',');
    }
    if (entry.freeBytes >= 0) {
        out.append("\"freeBytes\":");
        out.append(QByteArray::number(entry.freeBytes));
        out.append(',');
    }
    out.append("\"modifiedTime\":");
    out.append(QByteArray::number(entry.modifiedTime));
    out.append(",\"name\":");
    bool plain = lanSessionEnumerateAppendString(&out, entry.name);
    out.append(entry.readable ? ",\"readable\":true,\"relativePath\":" : ",\"readable\":false,\"relativePath\":");
    plain = plain && lanSessionEnumerateAppendString(&out, LanPathSafety::toProtocolPath(entry.relativePath));
    out.append(",\"shareId\":");
    plain = plain && lanSessionEnumerateAppendString(&out, entry.shareId);
    out.append(",\"size\":");
    out.append(QByteArray::number(entry.size));
    out.append(",\"type\":");
    plain = plain && lanSessionEnumerateAppendString(&out, remoteEntryTypeId(entry.type));
    out.append(entry.writable ? ",\"writable\":true}" : ",\"writable\":false}");
    if (!plain)
        return QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
    return out;
}

bool LanSession::requestEnumerateFiles(const QJsonObject &payload)
{
    if (!m_connection || !m_connection->isOpen())
        return false;
    m_pendingEnumerateRequestId = payload.value(QStringLiteral("requestId")).toString();
    m_receivedEnumerateEntries.clear();
    return m_connection->sendJson(LanProtocol::EnumerateFilesRequest, payload);
}

void LanSession::handleEnumerateFilesRequest(const QJsonObject &body)
{
    if (!ensureAuthenticatedRequest())
        return;
    const QString requestId = jsonString(body, QStringLiteral("requestId"));
    const QString shareId = jsonString(body, QStringLiteral("shareId"));
    if (m_ioBusy) {
        if (m_connection) {
            QJsonObject response;
            response.insert(QStringLiteral("requestId"), requestId);
            response.insert(QStringLiteral("shareId"), shareId);
            response.insert(QStringLiteral("ok"), false);
            response.insert(QStringLiteral("done"), true);
            response.insert(QStringLiteral("errorCode"), QStringLiteral("operation_failed"));
            response.insert(QStringLiteral("errorMessage"), tr("別の準備処理を実行中です。"));
            m_connection->sendJson(LanProtocol::EnumerateFilesResponse, response);
        }
        return;
    }
    QStringList folders;
    const QJsonArray array = body.value(QStringLiteral("sourceFolders")).toArray();
    for (const QJsonValue &value : array)
        folders.append(value.toString());
    startEnumerateIo(requestId, shareId, folders);
}

void LanSession::startEnumerateIo(const QString &requestId, const QString &shareId, const QStringList &folders)
{
    m_cancelRequested->exchange(false);
    const int generation = ++m_ioGeneration;
    m_ioBusy = true;
    const qint64 startedAt = LanClock::nowMs();
    m_enumerateStartedAtMs = startedAt;
    m_enumerateRequestId = requestId;
    m_enumerateShareId = shareId;
    m_enumerateSourceFolders = folders;
    m_progress.requestId = requestId;
    logSessionEvent(QStringLiteral("enumerate IO worker start"));
    emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Started, shareId,
                       folders.isEmpty() ? QString() : folders.first(), 0, 0, requestId, QString(),
                       tr("振り分け準備を開始しました"), 0);

    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelRequested;
    auto *watcher = new QFutureWatcher<EnumerateIoResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        EnumerateIoResult result = watcher->result();
        watcher->deleteLater();
        if (generation != m_ioGeneration || m_sessionFinished)
            return;
        logSessionEvent(QStringLiteral("enumerate IO worker end durationMs=%1 files=%2 ok=%3")
                            .arg(result.durationMs)
                            .arg(result.files.size())
                            .arg(result.ok ? 1 : 0));
        beginEnumerateSend(result.ok, result.errorCode, std::move(result.files));
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [shareId, folders, requestId, startedAt,
                                                                          cancel] {
        qInfo().noquote() << QStringLiteral("[LAN] enumerateFiles worker thread=%1 request=%2")
                                 .arg(QString::number(quintptr(QThread::currentThreadId()), 16), requestId);
        EnumerateIoResult result;
        result.ok = LanRemoteFs::enumerateFiles(shareId, folders, &result.files, cancel.get(), &result.errorCode);
        result.durationMs = LanClock::nowMs() - startedAt;
        return result;
    }));
}

void LanSession::beginEnumerateSend(bool ok, const QString &errorCode, QList<RemoteFileEntry> files)
{
    const QString firstFolder = m_enumerateSourceFolders.isEmpty() ? QString() : m_enumerateSourceFolders.first();
    if (m_cancelRequested->load()) {
        emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Cancelled, m_enumerateShareId,
                           firstFolder, int(files.size()), 0, m_enumerateRequestId, QString(),
                           tr("振り分けがキャンセルされました"), 0);
    } else if (ok) {
        emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Progress, m_enumerateShareId,
                           firstFolder, int(files.size()), 0, m_enumerateRequestId, QString(),
                           tr("対象ファイルを確認中"), 0);
    } else {
        emitRemoteActivity(LanActivityType::SortDistribution, LanActivityPhase::Failed, m_enumerateShareId,
                           firstFolder, 0, 0, m_enumerateRequestId, errorCode, tr("振り分け準備に失敗しました"), 0);
    }
    m_enumerateSendOk = ok;
    m_enumerateSendErrorCode = ok ? QString() : (errorCode.isEmpty() ? QStringLiteral("io_error") : errorCode);
    // A failed listing sends no partial list.
    m_enumerateSendEntries = ok ? std::move(files) : QList<RemoteFileEntry>();
    m_enumerateSendIndex = 0;
    m_enumerateAwaitingWrite = false;
    m_enumerateSentBytes = 0;
    m_enumerateMaxQueuedBytes = 0;
    m_enumerateChunksSent = 0;
    m_enumerateSendStartedAtMs = LanClock::nowMs();
    if (m_connection)
        m_connection->setWatchdogMode(LanProtocol::RecvOrSendProgress);
    const qsizetype count = m_enumerateSendEntries.size();
    logSessionEvent(QStringLiteral("enumerate send started files=%1 chunks=%2").arg(count).arg((count + 99) / 100));
    sendNextEnumerateChunk();
}

void LanSession::sendNextEnumerateChunk()
{
    m_enumerateAwaitingWrite = false;
    if (m_sessionFinished || !m_connection || !m_connection->isOpen()) {
        m_ioBusy = false;
        m_enumerateSendEntries.clear();
        return;
    }
    if (!m_enumerateSendOk || m_enumerateSendIndex >= m_enumerateSendEntries.size()) {
        completeEnumerateSend();
        return;
    }
    if (!m_connection->canQueueBulkFrame()) {
        m_enumerateAwaitingWrite = true;
        return;
    }
    // Each entry is written once: its compact text is both what the chunk
    // carries and the length the chunk limit counts.
    const int start = m_enumerateSendIndex;
    QByteArray entries;
    entries.reserve(32 * 1024);
    entries.append('[');
    qint64 chunkBytes = 0;
    int count = 0;
    int index = start;
    while (index < m_enumerateSendEntries.size()) {
        const QByteArray entry = enumerateEntryText(m_enumerateSendEntries.at(index));
        const qint64 length = entry.size();
        if (count > 0 && (count >= lanSessionEnumerateChunkEntries || chunkBytes + length > lanSessionEnumerateChunkBytes))
            break;
        if (count > 0)
            entries.append(',');
        entries.append(entry);
        chunkBytes += length;
        ++count;
        ++index;
    }
    entries.append(']');
    QJsonObject header;
    header.insert(QStringLiteral("requestId"), m_enumerateRequestId);
    header.insert(QStringLiteral("shareId"), m_enumerateShareId);
    header.insert(QStringLiteral("index"), start);
    header.insert(QStringLiteral("receivedCount"), index);
    header.insert(QStringLiteral("total"), qint64(m_enumerateSendEntries.size()));
    const QByteArray headerText = QJsonDocument(header).toJson(QJsonDocument::Compact);
    // {"entries":[...],<the header's own keys>}
    QByteArray chunk;
    chunk.reserve(entries.size() + headerText.size() + 16);
    chunk.append("{\"entries\":");
    chunk.append(entries);
    chunk.append(',');
    chunk.append(QByteArrayView(headerText).sliced(1));
    if (!m_connection->sendJsonText(LanProtocol::EnumerateFilesChunk, chunk)) {
        failEnumerateSend(QStringLiteral("io_error"), tr("ファイル一覧の送信に失敗しました。"));
        return;
    }
    ++m_enumerateChunksSent;
    m_enumerateSendIndex = index;
    m_enumerateSentBytes += chunkBytes;
    m_enumerateMaxQueuedBytes = std::max(m_enumerateMaxQueuedBytes, m_connection->queuedWriteBytes());
    logSessionEvent(QStringLiteral("enumerate chunk index=%1 count=%2 payload=%3KB queued=%4KB")
                        .arg(start)
                        .arg(index - start)
                        .arg(lanSessionEnumerateKb(chunkBytes))
                        .arg(lanSessionEnumerateKb(m_connection->queuedWriteBytes())));
    if (!m_connection->isOpen()) {
        failEnumerateSend(QStringLiteral("disconnected"),
                          lanDisconnectUserMessage(m_kind, m_progress.status, m_progress.direction));
        return;
    }
    if (m_enumerateSendIndex < m_enumerateSendEntries.size()) {
        if (m_connection->canQueueBulkFrame())
            QTimer::singleShot(0, this, [this] { sendNextEnumerateChunk(); });
        else
            m_enumerateAwaitingWrite = true;
        return;
    }
    completeEnumerateSend();
}

void LanSession::completeEnumerateSend()
{
    QJsonObject response;
    response.insert(QStringLiteral("requestId"), m_enumerateRequestId);
    response.insert(QStringLiteral("shareId"), m_enumerateShareId);
    response.insert(QStringLiteral("ok"), m_enumerateSendOk);
    response.insert(QStringLiteral("done"), true);
    response.insert(QStringLiteral("total"), qint64(m_enumerateSendEntries.size()));
    if (!m_enumerateSendOk) {
        response.insert(QStringLiteral("errorCode"), m_enumerateSendErrorCode);
        response.insert(QStringLiteral("errorMessage"), LanProtocol::userErrorMessage(m_enumerateSendErrorCode));
    }
    if (m_connection && m_connection->isOpen() && m_connection->sendJson(LanProtocol::EnumerateFilesResponse, response)) {
        logSessionEvent(QStringLiteral("enumerate send finished durationMs=%1 files=%2 bytes=%3 chunks=%4 maxQueued=%5KB")
                            .arg(LanClock::nowMs() - m_enumerateSendStartedAtMs)
                            .arg(m_enumerateSendEntries.size())
                            .arg(m_enumerateSentBytes)
                            .arg(m_enumerateChunksSent)
                            .arg(lanSessionEnumerateKb(m_enumerateMaxQueuedBytes)));
        logSessionEvent(QStringLiteral("enumerate response sent files=%1").arg(m_enumerateSendEntries.size()));
        m_enumerateSendEntries.clear();
        m_enumerateRequestId.clear();
        m_enumerateAwaitingWrite = false;
        m_ioBusy = false;
        logSessionEvent(QStringLiteral("enumerate prep buffers cleared (browse session kept)"));
        return;
    }
    failEnumerateSend(QStringLiteral("io_error"), tr("ファイル一覧の送信に失敗しました。"));
}

void LanSession::failEnumerateSend(const QString &code, const QString &message)
{
    logSessionEvent(QStringLiteral("enumerate send failed code=%1").arg(code));
    failPendingEnumerate(code, message);
    if (m_connection && m_connection->isOpen())
        m_connection->close(message, LanProtocol::Abort, QStringLiteral("LanSession::failEnumerateSend"));
}

void LanSession::failPendingEnumerate(const QString &code, const QString &message)
{
    QString requestId = m_pendingEnumerateRequestId;
    if (requestId.isEmpty())
        requestId = m_enumerateRequestId;
    if (requestId.isEmpty())
        return;
    LanEnumerateFilesResult result;
    result.requestId = requestId;
    result.deviceId = m_remoteDevice.deviceId;
    result.shareId = m_enumerateShareId;
    result.ok = false;
    result.complete = true;
    result.errorCode = code;
    result.errorMessage = message;
    m_pendingEnumerateRequestId.clear();
    m_receivedEnumerateEntries.clear();
    m_enumerateSendEntries.clear();
    m_enumerateRequestId.clear();
    m_enumerateAwaitingWrite = false;
    m_enumerateSendIndex = 0;
    m_ioBusy = false;
    emit enumerateFilesReceived(result);
}

void LanSession::handleEnumerateFilesChunk(const QJsonObject &body)
{
    const QString requestId = jsonString(body, QStringLiteral("requestId"));
    if (!m_pendingEnumerateRequestId.isEmpty() && m_pendingEnumerateRequestId != requestId)
        return;
    if (m_pendingEnumerateRequestId.isEmpty()) {
        m_pendingEnumerateRequestId = requestId;
        m_receivedEnumerateEntries.clear();
    }
    const QJsonArray entries = body.value(QStringLiteral("entries")).toArray();
    for (const QJsonValue &value : entries)
        m_receivedEnumerateEntries.append(RemoteFileEntry::fromJson(value.toObject()));
    LanEnumerateFilesResult result;
    result.requestId = requestId;
    result.deviceId = m_remoteDevice.deviceId;
    result.shareId = jsonString(body, QStringLiteral("shareId"));
    result.ok = true;
    result.complete = false;
    result.receivedCount = int(m_receivedEnumerateEntries.size());
    result.totalCount = std::max(int(jsonInt64(body, QStringLiteral("total"))), result.receivedCount);
    logSessionEvent(QStringLiteral("enumerate receive %1 / %2").arg(result.receivedCount).arg(result.totalCount));
    emit enumerateFilesReceived(result);
}

void LanSession::handleEnumerateFilesResponse(const QJsonObject &body)
{
    LanEnumerateFilesResult result;
    result.requestId = jsonString(body, QStringLiteral("requestId"));
    result.deviceId = m_remoteDevice.deviceId;
    result.shareId = jsonString(body, QStringLiteral("shareId"));
    result.ok = body.value(QStringLiteral("ok")).toBool(false);
    result.complete = true;
    result.errorCode = jsonString(body, QStringLiteral("errorCode"));
    result.errorMessage = jsonString(body, QStringLiteral("errorMessage"));
    if (result.errorMessage.isEmpty() && !result.errorCode.isEmpty())
        result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    result.totalCount = int(jsonInt64(body, QStringLiteral("total")));
    result.files = std::exchange(m_receivedEnumerateEntries, QList<RemoteFileEntry>());
    const QJsonArray entries = body.value(QStringLiteral("entries")).toArray();
    for (const QJsonValue &value : entries)
        result.files.append(RemoteFileEntry::fromJson(value.toObject()));
    result.receivedCount = int(result.files.size());
    if (result.totalCount <= 0)
        result.totalCount = result.receivedCount;
    m_pendingEnumerateRequestId.clear();
    logSessionEvent(QStringLiteral("enumerate receive %1 / %2").arg(result.receivedCount).arg(result.totalCount));
    logSessionEvent(QStringLiteral("enumerate response received files=%1 (prep session buffers cleared)")
                        .arg(result.files.size()));
    emit enumerateFilesReceived(result);
}
