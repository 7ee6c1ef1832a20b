#pragma once

#include "lan/protocol/TransferProgressState.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>

// The process-wide runner of distribution jobs across local and LAN
// endpoints. No LAN worker exists in this build, so no peer can be reached:
// `start` ends every job inside the call with "operation_failed" and a text
// naming the peer, before it returns the request id. Callers must therefore
// be ready for a finished report of a request whose id they do not know yet.
//
// Tests can make it hold jobs instead (setHoldJobsForTesting) and end them
// later with finishHeldJobForTesting, as a working coordinator would.
class EndpointSortCoordinator : public QObject
{
    Q_OBJECT
public:
    static EndpointSortCoordinator *instance();

    // Returns the request id of the job; empty when no job was created.
    QString start(const QList<FileEndpointId> &sources, const FileEndpointId &destination, bool move,
                  const QJsonArray &ruleSets, const QJsonArray &dictionaries, TransferConflictPolicy policy);
    // Ends every held job as cancelled.
    void cancel();
    bool isBusy() const { return !m_heldJobs.isEmpty(); }

    // Test seam: held jobs stay open until finishHeldJobForTesting ends them.
    void setHoldJobsForTesting(bool hold) { m_holdJobs = hold; }
    bool finishHeldJobForTesting(const QString &requestId, bool ok, const QString &errorCode,
                                 const QString &message);
    QStringList heldJobsForTesting() const;

    static QString unreachableMessage(const QString &peer);
    static QString cancelledMessage();

signals:
    void finished(const QString &requestId, bool ok, const QString &errorCode, const QString &message,
                  const QString &deviceId, const QString &shareId, const QString &relativePath);
    // Progress of the running distribution (planning, then the transfer).
    void progress(const TransferProgressState &state);
    // A local folder (source or destination) of a finished distribution transfer.
    void localRefreshRequested(const QString &path);
    // A folder of a peer's share that a finished distribution changed.
    void remoteRefreshRequested(const QString &deviceId, const QString &shareId, const QString &relativePath);
    // A line for the application log.
    void logLine(const QString &line);

private:
    EndpointSortCoordinator() = default;

    bool m_holdJobs = false;
    QList<QString> m_heldJobs;
};
