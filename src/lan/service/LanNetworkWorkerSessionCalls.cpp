// The worker's calls into a session's push, offer, conflict and remote-request
// entry points, in one place.

#include "lan/service/LanNetworkWorker.h"

#include "lan/session/LanSession.h"

void LanNetworkWorker::sessionStartOutgoingTransfer(LanSession *session, const TransferRequest &request)
{
    session->startOutgoingTransfer(request);
}

void LanNetworkWorker::sessionStartOutgoingDownload(LanSession *session, const TransferRequest &request)
{
    session->startOutgoingDownload(request);
}

void LanNetworkWorker::sessionRespondToOffer(LanSession *session, bool accepted, const QString &destinationDir,
                                            TransferDuplicatePolicy policy, bool verifyHash)
{
    session->respondToOffer(accepted, destinationDir, policy, verifyHash);
}

void LanNetworkWorker::sessionProvideConflictDecision(LanSession *session, const QString &decision,
                                                     const QString &renamedRelativePath)
{
    session->provideConflictDecision(decision, renamedRelativePath);
}

void LanNetworkWorker::sessionRequestShareList(LanSession *session, const QString &requestId)
{
    noteRequestSent(requestId, session);
    session->requestShareList(requestId);
}

void LanNetworkWorker::sessionRequestDirectoryList(LanSession *session, const QString &requestId,
                                                   const QString &shareId, const QString &relativePath)
{
    noteRequestSent(requestId, session);
    session->requestDirectoryList(requestId, shareId, relativePath);
}

void LanNetworkWorker::sessionRequestEnumerateFiles(LanSession *session, const QJsonObject &payload)
{
    const QString requestId = payload.value(QStringLiteral("requestId")).toVariant().toString();
    noteRequestSent(requestId, session);
    if (!session->requestEnumerateFiles(payload)) {
        // Not sent: the link is already closing.
        const auto request = m_outstanding.constFind(requestId);
        if (request != m_outstanding.constEnd()) {
            const LanOutstandingRequest copy = request.value();
            settleRequest(requestId);
            answerRequest(copy, QStringLiteral("disconnected"), QString());
        }
    }
}

void LanNetworkWorker::sessionRequestDelete(LanSession *session, const QString &requestId, const QString &shareId,
                                            const QString &relativePath, qint64 expectedSize,
                                            qint64 expectedModifiedTime)
{
    noteRequestSent(requestId, session);
    session->requestDelete(requestId, shareId, relativePath, expectedSize, expectedModifiedTime);
}

void LanNetworkWorker::sessionRequestFsOp(LanSession *session, const QString &op, const QJsonObject &payload)
{
    noteRequestSent(payload.value(QStringLiteral("requestId")).toVariant().toString(), session);
    session->requestFsOp(op, payload);
}

QList<TransferFileOutcome> LanNetworkWorker::sessionFileOutcomes(LanSession *session) const
{
    return session ? session->fileOutcomes() : QList<TransferFileOutcome>();
}
