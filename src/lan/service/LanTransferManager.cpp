#include "lan/service/LanTransferManager.h"

#include "lan/service/LanPeerConnector.h"

#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSecurityLog.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanDiscoveryService.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanPeerShareNames.h"
#include "transfer/engine/RemoteEndpointLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace {
constexpr int kLanTransferManagerShutdownWaitMs = 3000;

QString lanTransferManagerDisconnectedCode()
{
    return QStringLiteral("disconnected");
}
} // namespace

QString lanPeerDisplayName(const LanPeerInfo &peer)
{
    const QString name = peer.displayName.trimmed();
    return name.isEmpty() ? peer.deviceId : name;
}

LanTransferManager *LanTransferManager::instance()
{
    static LanTransferManager manager;
    return &manager;
}

LanTransferManager::LanTransferManager()
{
    qRegisterMetaType<TransferRequest>("TransferRequest");
    qRegisterMetaType<TransferProgressState>("TransferProgressState");
    qRegisterMetaType<TransferDuplicatePolicy>("TransferDuplicatePolicy");
    qRegisterMetaType<LanIncomingOffer>("LanIncomingOffer");
    qRegisterMetaType<LanPairingPrompt>("LanPairingPrompt");
    qRegisterMetaType<LanPeerInfo>("LanPeerInfo");
    qRegisterMetaType<LanShareListResult>("LanShareListResult");
    qRegisterMetaType<LanDirectoryListResult>("LanDirectoryListResult");
    qRegisterMetaType<LanDeleteResult>("LanDeleteResult");
    qRegisterMetaType<LanFsOpResult>("LanFsOpResult");
    qRegisterMetaType<LanEnumerateFilesResult>("LanEnumerateFilesResult");
    qRegisterMetaType<QJsonObject>("QJsonObject");
    qRegisterMetaType<LanRemoteActivity>("LanRemoteActivity");
    TransferFileOutcome::registerMetaTypes();

    m_discovery = new LanDiscoveryService(this);
    connect(m_discovery, &LanDiscoveryService::logMessage, this, &LanTransferManager::logLine);

    // The engine's endpoint operations hear their answers through its link.
    RemoteEndpointLink *link = RemoteEndpointLink::instance();
    connect(this, &LanTransferManager::fsOpFinished, link, &RemoteEndpointLink::fsOpFinished);
    connect(this, &LanTransferManager::remoteOpProgress, link, &RemoteEndpointLink::remoteOpProgress);
}

LanTransferManager::~LanTransferManager()
{
    // At process exit the other singletons (peer registry, secret store) may
    // already be gone, so only the LAN thread is ended here; the main window
    // has run the whole shutdown when it closed.
    if (m_autoConnectTimer)
        m_autoConnectTimer->stop();
    endLanThread();
    m_worker = nullptr;
}

void LanTransferManager::endLanThread()
{
    if (m_thread) {
        LanNetworkWorker *worker = m_worker;
        if (worker && m_thread->isRunning()) {
            // One queued step closes every session, stops the server and
            // ends the thread's loop; the worker never blocks its thread, so
            // the wait below is met without ever terminating the thread.
            QMetaObject::invokeMethod(
                worker,
                [worker] {
                    worker->cancelAll();
                    worker->stopServer();
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
        } else {
            m_thread->quit();
        }
        if (m_thread->wait(QDeadlineTimer(kLanTransferManagerShutdownWaitMs, Qt::CoarseTimer))) {
            delete m_thread;
        } else {
            // Never reached while the worker keeps to non-blocking calls. The
            // thread is left to the process exit rather than terminated in
            // the middle of a write.
            m_thread->quit();
            emit logLine(QStringLiteral("[LAN] LAN thread did not end within %1 ms").arg(kLanTransferManagerShutdownWaitMs));
        }
        m_thread = nullptr;
    }
}

bool LanTransferManager::isEnabled() const
{
    return LanSettings::isEnabled();
}

QList<LanPeerInfo> LanTransferManager::trustedPeers() const
{
    return PeerRegistry::instance()->peers();
}

void LanTransferManager::clearPeerState()
{
    m_connectedPeers.clear();
    m_connectingPeers.clear();
    m_probingPeers.clear();
    m_reconnectPeers.clear();
    m_autoConnectDelayMs.clear();
    m_nextAutoConnectAtMs.clear();
}

// ---- life cycle -------------------------------------------------------------

void LanTransferManager::initialize()
{
    (void)LanSettings::deviceId();
    PeerRegistry::instance()->load();
    LanShareRegistry::instance()->load();
    if (m_worker) {
        applySettingsAndRestart();
        return;
    }
    clearPeerState();
    m_shutDown = false;

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("LanThread"));
    auto *worker = new LanNetworkWorker;
    m_worker = worker;
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    connectWorker();
    m_thread->start(QThread::InheritPriority);

    applySettingsAndRestart();

    if (!m_autoConnectTimer) {
        m_autoConnectTimer = new QTimer(this);
        m_autoConnectTimer->setInterval(2000);
        connect(m_autoConnectTimer, &QTimer::timeout, this, &LanTransferManager::tickAutoConnect);
    }
    m_autoConnectTimer->start();
}

void LanTransferManager::connectWorker()
{
    LanNetworkWorker *w = m_worker;
    connect(w, &LanNetworkWorker::serverStateChanged, this, [this](bool listening, quint16 port, const QString &error) {
        m_listening = listening;
        m_listenPort = port;
        m_serverError = error;
        emit serverStateChanged(listening, port, error);
    });
    connect(w, &LanNetworkWorker::pairingPrompt, this, &LanTransferManager::pairingPrompt);
    connect(w, &LanNetworkWorker::pairingPromptEnded, this, &LanTransferManager::pairingPromptEnded);
    connect(w, &LanNetworkWorker::pairingFinished, this, &LanTransferManager::onPairingFinished);
    connect(w, &LanNetworkWorker::trustMismatch, this, &LanTransferManager::handleTrustMismatch);
    connect(w, &LanNetworkWorker::browseReady, this, &LanTransferManager::onBrowseReady);
    connect(w, &LanNetworkWorker::browseDisconnected, this, &LanTransferManager::onBrowseDisconnected);
    connect(w, &LanNetworkWorker::browsePhaseChanged, this, &LanTransferManager::browsePhaseChanged);
    connect(w, &LanNetworkWorker::probeFinished, this, &LanTransferManager::onProbeFinished);
    connect(w, &LanNetworkWorker::shareListReceived, this, [this](const LanShareListResult &result) {
        LanPeerShareNames::remember(result);
        emit shareListReceived(result);
    });
    connect(w, &LanNetworkWorker::directoryListReceived, this, &LanTransferManager::directoryListReceived);
    connect(w, &LanNetworkWorker::deleteFinished, this, &LanTransferManager::deleteFinished);
    connect(w, &LanNetworkWorker::fsOpFinished, this, &LanTransferManager::fsOpFinished);
    connect(w, &LanNetworkWorker::enumerateFilesReceived, this, &LanTransferManager::enumerateFilesReceived);
    connect(w, &LanNetworkWorker::remoteOpProgress, this, &LanTransferManager::onRemoteOpProgress);
    connect(w, &LanNetworkWorker::incomingOffer, this, &LanTransferManager::incomingOffer);
    connect(w, &LanNetworkWorker::conflictAskNeeded, this, &LanTransferManager::conflictAskNeeded);
    connect(w, &LanNetworkWorker::progressUpdated, this, &LanTransferManager::onTransferProgress);
    connect(w, &LanNetworkWorker::transferFinished, this, &LanTransferManager::onTransferFinished);
    connect(w, &LanNetworkWorker::securityEvent, this, [this](const QString &name, const QString &detail) {
        lanAppendSecurityLog(name, detail);
        emit securityEvent(name, detail);
    });
    connect(w, &LanNetworkWorker::securityLogLine, this, &lanAppendSecurityLog);
    connect(w, &LanNetworkWorker::logLine, this, &LanTransferManager::logLine);
    connect(w, &LanNetworkWorker::remoteActivity, this, &LanTransferManager::remoteActivity);
}

void LanTransferManager::stopAutoConnectTimerForTesting()
{
    if (m_autoConnectTimer)
        m_autoConnectTimer->stop();
}

void LanTransferManager::applySettingsAndRestart()
{
    emit enabledChanged(LanSettings::isEnabled());
    m_discovery->applySettings();
    if (!m_worker)
        return;
    if (LanSettings::isEnabled())
        QMetaObject::invokeMethod(m_worker, "startServer", Qt::QueuedConnection, Q_ARG(quint16, LanSettings::port()));
    else
        QMetaObject::invokeMethod(m_worker, "stopServer", Qt::QueuedConnection);
}

void LanTransferManager::shutdown()
{
    m_shutDown = true;
    if (m_autoConnectTimer)
        m_autoConnectTimer->stop();
    if (m_discovery)
        m_discovery->stop();
    clearPeerState();
    for (const QMetaObject::Connection &watch : std::as_const(m_holderWatches))
        disconnect(watch);
    m_holderWatches.clear();
    m_browseHolders.clear();
    LanSecretStore::clearSessionSecrets();
    PeerRegistry::instance()->discardSessionOnly();

    endLanThread();
    m_worker = nullptr;
    m_listening = false;
    m_listenPort = 0;
}

// ---- progress, busy flag and outcomes ---------------------------------------

bool LanTransferManager::isTransferDirection(const TransferProgressState &state)
{
    const int direction = int(state.direction);
    return direction >= 1 && direction <= 3;
}

bool LanTransferManager::statusCountsAsBusy(const TransferProgressState &state)
{
    const int status = int(state.status);
    return status >= 0 && status < 16 && ((0x80FA >> status) & 1) != 0;
}

void LanTransferManager::onTransferProgress(const TransferProgressState &state)
{
    m_currentProgress = state;
    if (!isTransferDirection(state)) {
        m_transferBusy = false;
        return;
    }
    m_transferBusy = statusCountsAsBusy(state);
    emit progressUpdated(state);
}

void LanTransferManager::onRemoteOpProgress(const TransferProgressState &state)
{
    m_currentProgress = state;
    m_transferBusy = isTransferDirection(state) && statusCountsAsBusy(state);
    emit remoteOpProgress(state);
    if (isTransferDirection(state))
        emit progressUpdated(state);
}

void LanTransferManager::onTransferFinished(bool success, bool cancelled, const QString &message,
                                            const TransferProgressState &state,
                                            const QList<TransferFileOutcome> &outcomes)
{
    m_transferBusy = false;
    m_currentProgress = state;
    m_lastFileOutcomes = outcomes;
    if (isTransferDirection(state))
        emit transferFinished(success, cancelled, message, state);
}

// ---- submissions --------------------------------------------------------------

bool LanTransferManager::submitTransferRequestToAddress(const TransferRequest &request, const QString &host,
                                                        quint16 port)
{
    const QString target = host.trimmed();
    if (!m_worker || target.isEmpty())
        return false;
    TransferRequest copy = request;
    copy.sourceDeviceId = LanSettings::deviceId();
    if (copy.requestId.isNull())
        copy.requestId = QUuid::createUuid();
    m_transferBusy = true;
    QMetaObject::invokeMethod(m_worker, "connectForTransfer", Qt::QueuedConnection, Q_ARG(QString, target),
                              Q_ARG(quint16, port), Q_ARG(TransferRequest, copy));
    return true;
}

bool LanTransferManager::submitTransferRequest(const TransferRequest &request, const QString &deviceId)
{
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    if (peer.deviceId.isEmpty() || peer.lastKnownAddress.isEmpty())
        return false;
    return submitTransferRequestToAddress(request, peer.lastKnownAddress, peer.port);
}

bool LanTransferManager::submitDownloadRequest(const TransferRequest &request, const QString &deviceId)
{
    const LanPeerInfo peer = PeerRegistry::instance()->peer(deviceId);
    if (!m_worker || peer.deviceId.isEmpty() || peer.lastKnownAddress.isEmpty())
        return false;
    TransferRequest copy = request;
    copy.targetDeviceId = deviceId;
    copy.sourceDeviceId = LanSettings::deviceId();
    if (copy.requestId.isNull())
        copy.requestId = QUuid::createUuid();
    m_transferBusy = true;
    m_lastFileOutcomes.clear();
    QMetaObject::invokeMethod(m_worker, "connectForDownload", Qt::QueuedConnection,
                              Q_ARG(QString, peer.lastKnownAddress), Q_ARG(quint16, peer.port),
                              Q_ARG(TransferRequest, copy));
    return true;
}

// ---- forwarded requests ---------------------------------------------------------
// Without a worker every request is still answered, as disconnected and from
// the event loop, so the caller already holds its request id.

void LanTransferManager::requestShareList(const QString &deviceId, const QString &requestId)
{
    if (m_worker) {
        QMetaObject::invokeMethod(m_worker, "requestShareList", Qt::QueuedConnection, Q_ARG(QString, deviceId),
                                  Q_ARG(QString, requestId));
        return;
    }
    LanShareListResult result;
    result.requestId = requestId;
    result.deviceId = deviceId;
    result.errorCode = lanTransferManagerDisconnectedCode();
    result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    QMetaObject::invokeMethod(this, [this, result] { emit shareListReceived(result); }, Qt::QueuedConnection);
}

void LanTransferManager::requestDirectoryList(const QString &deviceId, const QString &requestId,
                                              const QString &shareId, const QString &relativePath)
{
    if (m_worker) {
        QMetaObject::invokeMethod(m_worker, "requestDirectoryList", Qt::QueuedConnection, Q_ARG(QString, deviceId),
                                  Q_ARG(QString, requestId), Q_ARG(QString, shareId), Q_ARG(QString, relativePath));
        return;
    }
    LanDirectoryListResult result;
    result.requestId = requestId;
    result.deviceId = deviceId;
    result.shareId = shareId;
    result.relativePath = relativePath;
    result.errorCode = lanTransferManagerDisconnectedCode();
    result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    QMetaObject::invokeMethod(this, [this, result] { emit directoryListReceived(result); }, Qt::QueuedConnection);
}

void LanTransferManager::requestDelete(const QString &deviceId, const QString &requestId, const QString &shareId,
                                       const QString &relativePath)
{
    if (m_worker) {
        QMetaObject::invokeMethod(m_worker, "requestDelete", Qt::QueuedConnection, Q_ARG(QString, deviceId),
                                  Q_ARG(QString, requestId), Q_ARG(QString, shareId), Q_ARG(QString, relativePath));
        return;
    }
    LanDeleteResult result;
    result.requestId = requestId;
    result.errorCode = lanTransferManagerDisconnectedCode();
    result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    QMetaObject::invokeMethod(this, [this, result] { emit deleteFinished(result); }, Qt::QueuedConnection);
}

void LanTransferManager::requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload)
{
    emit fsOpRequested(deviceId, op, payload);
    if (m_worker) {
        QMetaObject::invokeMethod(m_worker, "requestFsOp", Qt::QueuedConnection, Q_ARG(QString, deviceId),
                                  Q_ARG(QString, op), Q_ARG(QJsonObject, payload));
        return;
    }
    LanFsOpResult result;
    result.requestId = payload.value(QStringLiteral("requestId")).toVariant().toString();
    result.op = op;
    result.ok = false;
    result.errorCode = lanTransferManagerDisconnectedCode();
    result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    result.deviceId = deviceId;
    QMetaObject::invokeMethod(this, [this, result] { emit fsOpFinished(result); }, Qt::QueuedConnection);
}

void LanTransferManager::requestEnumerateFiles(const QString &deviceId, const QJsonObject &payload)
{
    if (m_worker) {
        QMetaObject::invokeMethod(m_worker, "requestEnumerateFiles", Qt::QueuedConnection, Q_ARG(QString, deviceId),
                                  Q_ARG(QJsonObject, payload));
        return;
    }
    LanEnumerateFilesResult result;
    result.requestId = payload.value(QStringLiteral("requestId")).toVariant().toString();
    result.deviceId = deviceId;
    result.shareId = payload.value(QStringLiteral("shareId")).toVariant().toString();
    result.complete = true;
    result.errorCode = lanTransferManagerDisconnectedCode();
    result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    QMetaObject::invokeMethod(this, [this, result] { emit enumerateFilesReceived(result); }, Qt::QueuedConnection);
}

void LanTransferManager::cancelCurrent()
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "cancelPendingOperations", Qt::QueuedConnection);
}

void LanTransferManager::completePairing(const QString &connectionId, bool accepted, bool persistentTrust)
{
    if (m_connector) {
        m_connector->completePairing(connectionId, accepted, persistentTrust);
        return;
    }
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "completePairing", Qt::QueuedConnection, Q_ARG(QString, connectionId),
                                  Q_ARG(bool, accepted), Q_ARG(bool, persistentTrust));
}

void LanTransferManager::respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                                        TransferDuplicatePolicy policy, bool verifyHash)
{
    if (m_connector) {
        m_connector->respondToOffer(connectionId, accepted, destinationDir, policy, verifyHash);
        return;
    }
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "respondToOffer", Qt::QueuedConnection, Q_ARG(QString, connectionId),
                                  Q_ARG(bool, accepted), Q_ARG(QString, destinationDir),
                                  Q_ARG(TransferDuplicatePolicy, policy), Q_ARG(bool, verifyHash));
}

void LanTransferManager::provideConflictDecision(const QString &connectionId, const QString &decision,
                                                 const QString &renamedRelativePath)
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "provideConflictDecision", Qt::QueuedConnection,
                                  Q_ARG(QString, connectionId), Q_ARG(QString, decision),
                                  Q_ARG(QString, renamedRelativePath));
}

void LanTransferManager::appendUserLog(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        emit logLine(trimmed);
}

LanNetworkWorker *LanTransferManager::workerForTesting() const
{
    return m_worker;
}
