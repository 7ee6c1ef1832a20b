#include "lan/service/LanEngineLink.h"

#include "lan/protocol/LanPairedDevices.h"
#include "lan/service/LanTransferManager.h"
#include "transfer/engine/RemoteEndpointLink.h"

void LanEngineLink::install()
{
    RemoteEndpointLink::Handlers handlers;
    handlers.requestFsOp = [](const QString &deviceId, const QString &op, const QJsonObject &payload) {
        LanTransferManager::instance()->requestFsOp(deviceId, op, payload);
    };
    handlers.isPaired = [](const QString &deviceId) { return LanPairedDevices::isPaired(deviceId); };
    RemoteEndpointLink::instance()->setHandlers(handlers);
}
