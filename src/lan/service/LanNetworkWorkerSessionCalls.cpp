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
    session->requestShareList(requestId);
}

void LanNetworkWorker::sessionRequestDirectoryList(LanSession *session, const QString &requestId,
                                                   const QString &shareId, const QString &relativePath)
{
    session->requestDirectoryList(requestId, shareId, relativePath);
}

void LanNetworkWorker::sessionRequestEnumerateFiles(LanSession *session, const QJsonObject &payload)
{
    session->requestEnumerateFiles(payload);
}

void LanNetworkWorker::sessionRequestDelete(LanSession *session, const QString &requestId, const QString &shareId,
                                            const QString &relativePath, qint64 expectedSize,
                                            qint64 expectedModifiedTime)
{
    session->requestDelete(requestId, shareId, relativePath, expectedSize, expectedModifiedTime);
}

void LanNetworkWorker::sessionRequestFsOp(LanSession *session, const QString &op, const QJsonObject &payload)
{
    session->requestFsOp(op, payload);
}

QList<TransferFileOutcome> LanNetworkWorker::sessionFileOutcomes(LanSession *session) const
{
    return session ? session->fileOutcomes() : QList<TransferFileOutcome>();
}
