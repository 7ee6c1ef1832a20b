#pragma once

#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QList>
#include <QObject>
#include <QString>

// What the reservation queue runner needs of the LAN transfer user
// interface: start an upload or download of a reserved item, stop the one
// under way, and say once when a started transfer has settled. The LAN user
// interface controller implements it; the runner holds no widget.
class ReservedEndpointTransferHandler : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when the transfer could not be started. May settle inside the call.
    virtual bool startReservedEndpointTransfer(const QList<FileEndpointId> &sources,
                                               const FileEndpointId &destination, bool move,
                                               TransferConflictPolicy policy) = 0;
    // Stops the transfer under way; a pending reserved transfer settles as cancelled.
    virtual void cancelCurrent() = 0;
    // While a queued run is under way the run's own post action comes once at
    // its end: the LAN transfers of its items must not apply theirs.
    virtual void setDeferPostAction(bool defer) { Q_UNUSED(defer); }

signals:
    void reservedTransferSettled(bool success, bool cancelled, const QString &message);
};
