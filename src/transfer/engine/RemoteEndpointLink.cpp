#include "transfer/engine/RemoteEndpointLink.h"

#include <QMutexLocker>

RemoteEndpointLink *RemoteEndpointLink::instance()
{
    static RemoteEndpointLink link;
    return &link;
}

void RemoteEndpointLink::setHandlers(const Handlers &handlers)
{
    QMutexLocker lock(&m_mutex);
    m_handlers = handlers;
}

RemoteEndpointLink::Handlers RemoteEndpointLink::handlersCopy() const
{
    // Called on whichever thread asks; the handlers are used outside the lock.
    QMutexLocker lock(&m_mutex);
    return m_handlers;
}

bool RemoteEndpointLink::isPaired(const QString &deviceId) const
{
    const Handlers handlers = handlersCopy();
    return handlers.isPaired && handlers.isPaired(deviceId);
}

bool RemoteEndpointLink::requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload)
{
    const Handlers handlers = handlersCopy();
    if (!handlers.requestFsOp)
        return false;
    handlers.requestFsOp(deviceId, op, payload);
    return true;
}
