#include "lan/ui/LanTransferUiController.h"

#include "lan/service/LanTransferManager.h"
#include "transfer/engine/LanFsOpResult.h"

#include <QFutureWatcher>
#include <QUuid>

// The jobs this PC starts (send, upload, download, panel routes, reserved
// jobs) and the end of a LAN transfer. Compiling stand-ins until the jobs land.

void LanTransferUiController::startSend(const QList<QString> &localPaths)
{
    Q_UNUSED(localPaths);
}

void LanTransferUiController::enumerateAndSend(const QList<QString> &localPaths, const QString &deviceId,
                                               const QString &manualHost, quint16 manualPort)
{
    Q_UNUSED(localPaths);
    Q_UNUSED(deviceId);
    Q_UNUSED(manualHost);
    Q_UNUSED(manualPort);
}

void LanTransferUiController::startUploadToShare(const QList<QString> &localPaths, const FileEndpointId &destination,
                                                 bool move)
{
    Q_UNUSED(localPaths);
    Q_UNUSED(destination);
    Q_UNUSED(move);
}

void LanTransferUiController::startDownloadToLocal(const QList<FileEndpointId> &sources, const QString &localFolder,
                                                   bool move)
{
    Q_UNUSED(sources);
    Q_UNUSED(localFolder);
    Q_UNUSED(move);
}

bool LanTransferUiController::tryStartEndpointTransfer(const QList<QString> &sourceTexts,
                                                       const QString &destinationText, bool move)
{
    Q_UNUSED(sourceTexts);
    Q_UNUSED(destinationText);
    Q_UNUSED(move);
    return false;
}

bool LanTransferUiController::startReservedEndpointTransfer(const QList<FileEndpointId> &sources,
                                                            const FileEndpointId &destination, bool move,
                                                            TransferConflictPolicy policy)
{
    Q_UNUSED(sources);
    Q_UNUSED(destination);
    Q_UNUSED(move);
    Q_UNUSED(policy);
    return false;
}

void LanTransferUiController::onTransferFinished(bool success, bool cancelled, const QString &message,
                                                 const TransferProgressState &state)
{
    Q_UNUSED(success);
    Q_UNUSED(cancelled);
    Q_UNUSED(message);
    Q_UNUSED(state);
}

void LanTransferUiController::onEnumerationFinished()
{
}

void LanTransferUiController::onMoveDeleteFinished(const LanFsOpResult &result)
{
    Q_UNUSED(result);
}

void LanTransferUiController::removeMovedLocalSources()
{
}

void LanTransferUiController::deleteMovedRemoteSources()
{
}

QString LanTransferUiController::conflictWord() const
{
    return QStringLiteral("autoRename");
}

QString LanTransferUiController::newRequestId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
