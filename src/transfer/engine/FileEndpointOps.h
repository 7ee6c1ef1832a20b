#pragma once

#include "transfer/TransferProgressState.h"
#include "transfer/engine/FileEndpointExpectation.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/LanFsOpResult.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The one entry for file operations on endpoints, local or on a paired LAN
// device. Every call returns a fresh request id; its outcome arrives through
// `finished` with that id. Local work and refusals report inside the call,
// before the id is returned; LAN requests report when the peer answers.
//
// A list is handled only when it is of one kind and on one device (and on one
// share where the request names a single share); otherwise it is refused as a
// whole with "operation_failed". Local paths must be absolute and clean, so a
// relative path can never resolve against the working directory.
class FileEndpointOps : public QObject
{
    Q_OBJECT
public:
    static FileEndpointOps *instance();

    QString rename(const FileEndpointId &item, const QString &newName);
    QString createDirectory(const FileEndpointId &parent, const QString &name);
    QString createFile(const FileEndpointId &parent, const QString &name);
    // Permanent deletion; a link is removed itself, never what it points to.
    QString removeItems(const QList<FileEndpointId> &items);
    // The same, each item only while it still has the size and time given
    // for it (element i for item i; a missing element checks nothing). A
    // file that changed is refused ("source_changed") and stays; folders get
    // no metadata test. On a peer the batch stops at the first refusal.
    QString removeItems(const QList<FileEndpointId> &items, const QList<FileEndpointExpectation> &expected);
    // Copy and move run on the peer, between shares of one device only.
    QString copyItems(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                      TransferConflictPolicy policy);
    QString moveItems(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                      TransferConflictPolicy policy);
    // Rule-based distribution on the peer that holds both sources and destination.
    QString sortDistribute(const QList<FileEndpointId> &sources, const FileEndpointId &destination, bool move,
                           const QJsonArray &ruleSets, const QJsonArray &dictionaries,
                           TransferConflictPolicy policy);
    QString batchRename(const QList<FileEndpointId> &items, const QStringList &newNames);

    // The wire word of a conflict policy: "autoRename", "overwrite" or "skip".
    static QString conflictPolicyWireId(TransferConflictPolicy policy);

signals:
    void finished(const QString &requestId, bool ok, const QString &errorCode, const QString &message,
                  const QString &deviceId, const QString &shareId, const QString &relativePath);
    void progress(const TransferProgressState &state);

private:
    FileEndpointOps();

    // Sends `op` for one LAN location plus one text field; an unusable endpoint is refused.
    void sendLocationRequest(const QString &requestId, const QString &op, const FileEndpointId &endpoint,
                             const QString &key, const QString &value);
    QString createItem(const QString &op, const FileEndpointId &parent, const QString &name);
    QString transferItems(const QString &op, const QList<FileEndpointId> &sources,
                          const FileEndpointId &destination, TransferConflictPolicy policy);
    // Hands a request to the LAN service; without one it is answered "disconnected".
    void sendLanRequest(const QString &requestId, const QString &deviceId, const QString &op,
                        const QJsonObject &payload);
    void onLanResult(const LanFsOpResult &result);
    // Refuses with the code's user text.
    void fail(const QString &requestId, const QString &errorCode, const QString &deviceId = QString(),
              const QString &shareId = QString(), const QString &relativePath = QString());
    void succeed(const QString &requestId, const QString &relativePath);
};
