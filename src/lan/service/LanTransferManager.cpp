#include "lan/service/LanTransferManager.h"

#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSettings.h"

#include <QCoreApplication>
#include <QMetaObject>

LanTransferManager *LanTransferManager::instance()
{
    static LanTransferManager manager;
    return &manager;
}

LanTransferManager::LanTransferManager()
{
    qRegisterMetaType<LanFsOpResult>("LanFsOpResult");
    qRegisterMetaType<TransferProgressState>("TransferProgressState");
}

void LanTransferManager::requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload)
{
    emit fsOpRequested(deviceId, op, payload);

    LanFsOpResult result;
    result.requestId = payload.value(QStringLiteral("requestId")).toString();
    result.op = op;
    result.ok = false;
    result.errorCode = QStringLiteral("disconnected");
    result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    result.deviceId = deviceId;
    // Answered from the event loop, so the caller already holds the request id.
    QMetaObject::invokeMethod(
        this, [this, result]() { emit fsOpFinished(result); }, Qt::QueuedConnection);
}

void LanTransferManager::applySettingsAndRestart()
{
    emit enabledChanged(LanSettings::isEnabled());
}

void LanTransferManager::openBrowseSession(const QString &deviceId)
{
    emit browseDisconnected(deviceId, QCoreApplication::translate("LanTransferManager", "オフライン"));
}

void LanTransferManager::closeBrowseSession(const QString &deviceId)
{
    Q_UNUSED(deviceId);
}

bool LanTransferManager::isEnabled() const
{
    return LanSettings::isEnabled();
}

void LanTransferManager::shutdown()
{
    m_shutDown = true;
}
