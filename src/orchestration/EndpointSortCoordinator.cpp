#include "orchestration/EndpointSortCoordinator.h"

#include <QUuid>

namespace {

// The peer a job would talk to: the first LAN endpoint, destination last.
QString peerOf(const QList<FileEndpointId> &sources, const FileEndpointId &destination)
{
    for (const FileEndpointId &source : sources) {
        if (source.isLan() && !source.deviceId.isEmpty())
            return source.deviceId;
    }
    if (destination.isLan() && !destination.deviceId.isEmpty())
        return destination.deviceId;
    return destination.displayPath();
}

} // namespace

EndpointSortCoordinator *EndpointSortCoordinator::instance()
{
    static EndpointSortCoordinator coordinator;
    return &coordinator;
}

QString EndpointSortCoordinator::unreachableMessage(const QString &peer)
{
    return tr("%1へ接続できません。").arg(peer);
}

QString EndpointSortCoordinator::cancelledMessage()
{
    return tr("振り分けをキャンセルしました。");
}

QString EndpointSortCoordinator::start(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                                       bool move, const QJsonArray &ruleSets, const QJsonArray &dictionaries,
                                       TransferConflictPolicy policy)
{
    Q_UNUSED(move);
    Q_UNUSED(ruleSets);
    Q_UNUSED(dictionaries);
    Q_UNUSED(policy);
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (m_holdJobs) {
        m_heldJobs.append(requestId);
        return requestId;
    }
    // Nothing can reach a peer yet: the job ends before its id is returned.
    emit finished(requestId, false, QStringLiteral("operation_failed"), unreachableMessage(peerOf(sources, destination)),
                  QString(), QString(), QString());
    return requestId;
}

void EndpointSortCoordinator::cancel()
{
    const QList<QString> jobs = m_heldJobs;
    for (const QString &requestId : jobs)
        finishHeldJobForTesting(requestId, false, QStringLiteral("cancelled"), cancelledMessage());
}

bool EndpointSortCoordinator::finishHeldJobForTesting(const QString &requestId, bool ok, const QString &errorCode,
                                                      const QString &message)
{
    if (!m_heldJobs.removeOne(requestId))
        return false;
    // Idle and forgotten before the report, so a listener can start the next job.
    emit finished(requestId, ok, errorCode, message, QString(), QString(), QString());
    return true;
}

QStringList EndpointSortCoordinator::heldJobsForTesting() const
{
    return QStringList(m_heldJobs.cbegin(), m_heldJobs.cend());
}
