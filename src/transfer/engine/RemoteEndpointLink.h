#pragma once

#include "transfer/TransferProgressState.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

// The engine's door to files on paired LAN devices. The engine does not know
// the LAN service: the service registers at start-up how a request is sent and
// which devices are paired, and forwards its answers through these signals.
// Until something registers, every LAN endpoint counts as unpaired and a
// request is refused.
class RemoteEndpointLink : public QObject
{
    Q_OBJECT
public:
    struct Handlers
    {
        std::function<void(const QString &deviceId, const QString &op, const QJsonObject &payload)> requestFsOp;
        std::function<bool(const QString &deviceId)> isPaired;
    };

    static RemoteEndpointLink *instance();

    void setHandlers(const Handlers &handlers);
    bool isPaired(const QString &deviceId) const;
    // Hands the request to the registered sender; false when none is registered.
    bool requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload);

signals:
    void fsOpFinished(const LanFsOpResult &result);
    void remoteOpProgress(const TransferProgressState &state);

private:
    RemoteEndpointLink() = default;
    Handlers handlersCopy() const;

    mutable QMutex m_mutex;
    Handlers m_handlers;
};
