// Every request a caller hands to the worker is answered exactly once: by
// the peer, as "disconnected" when the link it waits on ends, as "cancelled"
// when a newer request of the same kind replaced it in the queue, or as
// "timeout" when its deadline passes.

#include "lan/service/LanNetworkWorker.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/session/LanSession.h"

#include <QDebug>
#include <QTimer>

#include <atomic>

namespace {
constexpr int kLanWorkerDefaultRequestDeadlineMs = 60000;
std::atomic<int> g_lanWorkerRequestDeadlineMs{kLanWorkerDefaultRequestDeadlineMs};

bool lanWorkerRequestRunsLong(LanOutstandingRequest::Kind kind, const QString &op)
{
    if (kind == LanOutstandingRequest::Kind::Enumerate)
        return true;
    if (kind != LanOutstandingRequest::Kind::FsOp)
        return false;
    return op == QLatin1String("copy") || op == QLatin1String("move") || op == QLatin1String("batchRename")
        || op == QLatin1String("sortDistribute") || op == QLatin1String("delete");
}
} // namespace

int LanNetworkWorker::requestDeadlineMs()
{
    return g_lanWorkerRequestDeadlineMs.load();
}

void LanNetworkWorker::setRequestDeadlineMsForTesting(int ms)
{
    g_lanWorkerRequestDeadlineMs.store(ms > 0 ? ms : kLanWorkerDefaultRequestDeadlineMs);
}

void LanNetworkWorker::trackRequest(LanOutstandingRequest::Kind kind, const QString &requestId,
                                    const QString &deviceId, const QString &op, const QString &shareId,
                                    const QString &relativePath)
{
    if (requestId.isEmpty())
        return;
    LanOutstandingRequest request;
    request.kind = kind;
    request.requestId = requestId;
    request.deviceId = deviceId;
    request.op = op;
    request.shareId = shareId;
    request.relativePath = relativePath;
    request.sentAtMs = LanClock::nowMs();
    request.longRunning = lanWorkerRequestRunsLong(kind, op);
    m_outstanding.insert(requestId, request);
    if (!m_requestDeadlineTimer) {
        m_requestDeadlineTimer = new QTimer(this);
        m_requestDeadlineTimer->setInterval(1000);
        connect(m_requestDeadlineTimer, &QTimer::timeout, this, &LanNetworkWorker::checkRequestDeadlines);
    }
    if (!m_requestDeadlineTimer->isActive())
        m_requestDeadlineTimer->start();
}

void LanNetworkWorker::noteRequestSent(const QString &requestId, const LanSession *session)
{
    const auto it = m_outstanding.find(requestId);
    if (it == m_outstanding.end() || !session)
        return;
    it->connectionId = session->connectionId();
    it->sentAtMs = LanClock::nowMs();
}

void LanNetworkWorker::settleRequest(const QString &requestId)
{
    m_outstanding.remove(requestId);
    if (m_outstanding.isEmpty() && m_requestDeadlineTimer)
        m_requestDeadlineTimer->stop();
}

void LanNetworkWorker::answerRequest(const LanOutstandingRequest &request, const QString &code,
                                     const QString &message)
{
    const QString text = message.isEmpty() ? LanProtocol::userErrorMessage(code) : message;
    // A diagnostic for the log file; the caller tells its user.
    qInfo().noquote() << QStringLiteral("[LAN] request answered locally code=%1 kind=%2 op=%3 requestId=%4 device=%5")
                             .arg(code, QString::number(int(request.kind)), request.op, request.requestId,
                                  request.deviceId);
    switch (request.kind) {
    case LanOutstandingRequest::Kind::ShareList: {
        LanShareListResult result;
        result.requestId = request.requestId;
        result.deviceId = request.deviceId;
        result.ok = false;
        result.errorCode = code;
        result.errorMessage = text;
        emit shareListReceived(result);
        break;
    }
    case LanOutstandingRequest::Kind::DirectoryList: {
        LanDirectoryListResult result;
        result.requestId = request.requestId;
        result.deviceId = request.deviceId;
        result.shareId = request.shareId;
        result.relativePath = request.relativePath;
        result.ok = false;
        result.errorCode = code;
        result.errorMessage = text;
        emit directoryListReceived(result);
        break;
    }
    case LanOutstandingRequest::Kind::Delete: {
        LanDeleteResult result;
        result.requestId = request.requestId;
        result.ok = false;
        result.errorCode = code;
        result.errorMessage = text;
        emit deleteFinished(result);
        break;
    }
    case LanOutstandingRequest::Kind::FsOp: {
        LanFsOpResult result;
        result.requestId = request.requestId;
        result.op = request.op;
        result.ok = false;
        result.errorCode = code;
        result.errorMessage = text;
        result.deviceId = request.deviceId;
        result.shareId = request.shareId;
        result.relativePath = request.relativePath;
        emit fsOpFinished(result);
        break;
    }
    case LanOutstandingRequest::Kind::Enumerate: {
        LanEnumerateFilesResult result;
        result.requestId = request.requestId;
        result.deviceId = request.deviceId;
        result.shareId = request.shareId;
        result.ok = false;
        result.complete = true;
        result.errorCode = code;
        result.errorMessage = text;
        emit enumerateFilesReceived(result);
        break;
    }
    }
}

void LanNetworkWorker::answerRequestsOf(const QString &connectionId, const QString &queuedDeviceId,
                                        const QString &code, const QString &message)
{
    QList<LanOutstandingRequest> due;
    for (auto it = m_outstanding.begin(); it != m_outstanding.end();) {
        const bool onLink = !connectionId.isEmpty() && it->connectionId == connectionId;
        const bool queued = !queuedDeviceId.isEmpty() && it->connectionId.isEmpty() && it->deviceId == queuedDeviceId;
        if (onLink || queued) {
            due.append(it.value());
            it = m_outstanding.erase(it);
        } else {
            ++it;
        }
    }
    if (!queuedDeviceId.isEmpty()) {
        m_pendingShareLists.remove(queuedDeviceId);
        m_pendingDirectoryLists.remove(queuedDeviceId);
        m_pendingEnumerations.remove(queuedDeviceId);
    }
    for (const LanOutstandingRequest &request : std::as_const(due))
        answerRequest(request, code, message);
    if (m_outstanding.isEmpty() && m_requestDeadlineTimer)
        m_requestDeadlineTimer->stop();
}

void LanNetworkWorker::answerSuperseded(const QString &requestId)
{
    if (requestId.isEmpty())
        return;
    const auto it = m_outstanding.constFind(requestId);
    if (it == m_outstanding.constEnd())
        return;
    const LanOutstandingRequest request = it.value();
    settleRequest(requestId);
    answerRequest(request, QStringLiteral("cancelled"), QString());
}

void LanNetworkWorker::checkRequestDeadlines()
{
    const qint64 now = LanClock::nowMs();
    const qint64 deadline = requestDeadlineMs();
    QList<LanOutstandingRequest> due;
    for (auto it = m_outstanding.begin(); it != m_outstanding.end();) {
        bool expired = false;
        if (it->connectionId.isEmpty() || !it->longRunning) {
            expired = now - it->sentAtMs > deadline;
        } else {
            const auto session = m_sessions.value(it->connectionId);
            const LanConnection *connection = session ? session->connection() : nullptr;
            expired = !connection || connection->lastRecvAgoMs() > RequestSilenceLimitMs;
        }
        if (expired) {
            due.append(it.value());
            if (it->connectionId.isEmpty()) {
                // Taken out of the queue too, so a late session does not send it.
                if (m_pendingShareLists.value(it->deviceId) == it->requestId)
                    m_pendingShareLists.remove(it->deviceId);
                if (m_pendingDirectoryLists.value(it->deviceId).requestId == it->requestId)
                    m_pendingDirectoryLists.remove(it->deviceId);
                if (m_pendingEnumerations.value(it->deviceId).value(QStringLiteral("requestId")).toVariant().toString()
                    == it->requestId)
                    m_pendingEnumerations.remove(it->deviceId);
            }
            it = m_outstanding.erase(it);
        } else {
            ++it;
        }
    }
    if (m_outstanding.isEmpty() && m_requestDeadlineTimer)
        m_requestDeadlineTimer->stop();
    for (const LanOutstandingRequest &request : std::as_const(due))
        answerRequest(request, QStringLiteral("timeout"), QString());
}

void LanNetworkWorker::connectSessionAnswers(LanSession *session)
{
    connect(session, &LanSession::shareListReceived, this, [this](const LanShareListResult &result) {
        settleRequest(result.requestId);
        emit shareListReceived(result);
    });
    connect(session, &LanSession::directoryListReceived, this, [this](const LanDirectoryListResult &result) {
        settleRequest(result.requestId);
        emit directoryListReceived(result);
    });
    connect(session, &LanSession::deleteFinished, this, [this](const LanDeleteResult &result) {
        // A delete sent as a file operation is settled by its fsOpFinished.
        if (m_outstanding.value(result.requestId).kind == LanOutstandingRequest::Kind::Delete)
            settleRequest(result.requestId);
        emit deleteFinished(result);
    });
    connect(session, &LanSession::fsOpFinished, this, [this](const LanFsOpResult &result) {
        settleRequest(result.requestId);
        emit fsOpFinished(result);
    });
    connect(session, &LanSession::enumerateFilesReceived, this, [this](const LanEnumerateFilesResult &result) {
        if (result.complete)
            settleRequest(result.requestId);
        emit enumerateFilesReceived(result);
    });
}
