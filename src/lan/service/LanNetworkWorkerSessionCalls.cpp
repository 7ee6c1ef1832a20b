// The worker's calls into a session's push, pull, offer, conflict and
// remote-request entry points.
//
// LEAST FORM, until the session's transfer and browse-request handlers are in
// this build: every call below goes through this file only, so joining the
// handlers replaces these bodies with the session calls named beside each one
// and nothing else in the worker changes. Until then nothing hangs: pushes and
// pulls end their session as disconnected (so `transferFinished` follows),
// requests that reached a usable browse session are answered at once with
// "disconnected", and offers and conflicts, which no session raises yet, are
// dropped.

#include "lan/service/LanNetworkWorker.h"

#include "lan/session/LanSession.h"

namespace {
QString lanWorkerCallsDisconnectedText()
{
    return QStringLiteral("接続が切れました。");
}

QString lanWorkerCallsDisconnectedCode()
{
    return QStringLiteral("disconnected");
}
} // namespace

// session->startOutgoingTransfer(request)
void LanNetworkWorker::sessionStartOutgoingTransfer(LanSession *session, const TransferRequest &)
{
    session->fail(lanWorkerCallsDisconnectedText());
}

// session->startOutgoingDownload(request)
void LanNetworkWorker::sessionStartOutgoingDownload(LanSession *session, const TransferRequest &)
{
    session->fail(lanWorkerCallsDisconnectedText());
}

// session->respondToOffer(accepted, destinationDir, policy, verifyHash)
void LanNetworkWorker::sessionRespondToOffer(LanSession *, bool, const QString &, TransferDuplicatePolicy, bool)
{
}

// session->provideConflictDecision(decision, renamedRelativePath)
void LanNetworkWorker::sessionProvideConflictDecision(LanSession *, const QString &, const QString &)
{
}

// session->requestShareList(requestId)
void LanNetworkWorker::sessionRequestShareList(LanSession *session, const QString &requestId)
{
    LanShareListResult result;
    result.requestId = requestId;
    result.deviceId = peerIdOf(session);
    result.errorCode = lanWorkerCallsDisconnectedCode();
    result.errorMessage = lanWorkerCallsDisconnectedText();
    emit shareListReceived(result);
}

// session->requestDirectoryList(requestId, shareId, relativePath)
void LanNetworkWorker::sessionRequestDirectoryList(LanSession *session, const QString &requestId,
                                                   const QString &shareId, const QString &relativePath)
{
    LanDirectoryListResult result;
    result.requestId = requestId;
    result.deviceId = peerIdOf(session);
    result.shareId = shareId;
    result.relativePath = relativePath;
    result.errorCode = lanWorkerCallsDisconnectedCode();
    result.errorMessage = lanWorkerCallsDisconnectedText();
    emit directoryListReceived(result);
}

// session->requestEnumerateFiles(payload)
void LanNetworkWorker::sessionRequestEnumerateFiles(LanSession *session, const QJsonObject &payload)
{
    LanEnumerateFilesResult result;
    result.requestId = payload.value(QStringLiteral("requestId")).toVariant().toString();
    result.deviceId = peerIdOf(session);
    result.shareId = payload.value(QStringLiteral("shareId")).toVariant().toString();
    result.complete = true;
    result.errorCode = lanWorkerCallsDisconnectedCode();
    result.errorMessage = lanWorkerCallsDisconnectedText();
    emit enumerateFilesReceived(result);
}

// session->requestDelete(requestId, shareId, relativePath, expectedSize, expectedModifiedTime)
void LanNetworkWorker::sessionRequestDelete(LanSession *, const QString &requestId, const QString &,
                                            const QString &, qint64, qint64)
{
    LanDeleteResult result;
    result.requestId = requestId;
    result.errorCode = lanWorkerCallsDisconnectedCode();
    result.errorMessage = lanWorkerCallsDisconnectedText();
    emit deleteFinished(result);
}

// session->requestFsOp(op, payload)
void LanNetworkWorker::sessionRequestFsOp(LanSession *session, const QString &op, const QJsonObject &payload)
{
    LanFsOpResult result;
    result.requestId = payload.value(QStringLiteral("requestId")).toVariant().toString();
    result.op = op;
    result.errorCode = lanWorkerCallsDisconnectedCode();
    result.errorMessage = lanWorkerCallsDisconnectedText();
    result.deviceId = peerIdOf(session);
    emit fsOpFinished(result);
}

// session->fileOutcomes()
QList<TransferFileOutcome> LanNetworkWorker::sessionFileOutcomes(LanSession *) const
{
    return {};
}
