#include "lan/service/LanNetworkWorker.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanLogFile.h"
#include "lan/protocol/LanPeerAddress.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanListenServer.h"
#include "lan/service/LanStrangerTable.h"
#include "lan/session/LanSession.h"
#include "platform/DualStackListenSocket.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {
constexpr int kLanNetworkWorkerDefaultRemovalDelayMs = 23000;
std::atomic<int> g_lanNetworkWorkerRemovalDelayMs{kLanNetworkWorkerDefaultRemovalDelayMs};

// The Linux thread id of the calling thread, in lower-case hexadecimal.
QString lanNetworkWorkerThreadId()
{
    return QString::number(qulonglong(::gettid()), 16);
}

QString lanNetworkWorkerSafe(const QString &text)
{
    return LanLogFile::escapeControlCharacters(text);
}
} // namespace

QString lanSessionKindName(LanSessionKind kind)
{
    switch (kind) {
    case LanSessionKind::Incoming:
        return QStringLiteral("Incoming");
    case LanSessionKind::OutgoingPair:
        return QStringLiteral("OutgoingPair");
    case LanSessionKind::OutgoingTransfer:
        return QStringLiteral("OutgoingTransfer");
    case LanSessionKind::OutgoingBrowse:
        return QStringLiteral("OutgoingBrowse");
    case LanSessionKind::OutgoingDownload:
        return QStringLiteral("OutgoingDownload");
    case LanSessionKind::OutgoingProbe:
        return QStringLiteral("OutgoingProbe");
    }
    return QStringLiteral("Unknown");
}

LanNetworkWorker::LanNetworkWorker(QObject *parent)
    : QObject(parent)
    , m_strangers(std::make_unique<LanStrangerTable>(MaxUnauthenticatedConnections, MaxUnauthenticatedPerAddress))
{
}

LanNetworkWorker::~LanNetworkWorker() = default;

int LanNetworkWorker::removalDelayMs()
{
    return g_lanNetworkWorkerRemovalDelayMs.load();
}

void LanNetworkWorker::setRemovalDelayMsForTesting(int ms)
{
    g_lanNetworkWorkerRemovalDelayMs.store(ms > 0 ? ms : kLanNetworkWorkerDefaultRemovalDelayMs);
}

bool LanNetworkWorker::hasPendingListing(const QString &deviceId) const
{
    return m_pendingShareLists.contains(deviceId) || m_pendingDirectoryLists.contains(deviceId);
}

bool LanNetworkWorker::hasPendingEnumeration(const QString &deviceId) const
{
    return m_pendingEnumerations.contains(deviceId);
}

void LanNetworkWorker::log(const QString &line)
{
    emit logLine(line);
}

void LanNetworkWorker::logReachability(const QString &line)
{
    if (!line.isEmpty())
        emit logLine(line);
}

QString LanNetworkWorker::peerIdOf(const LanSession *session)
{
    return session ? session->remoteDevice().deviceId : QString();
}

// ---- server ---------------------------------------------------------------

void LanNetworkWorker::startServer(quint16 port)
{
    if (!m_server) {
        m_server = new LanListenServer(this);
        // Those a batch leaves waiting: a few here, the rest in the kernel.
        m_server->setMaxPendingConnections(AcceptsPerBatch);
        connect(m_server, &QTcpServer::newConnection, this, &LanNetworkWorker::acceptPending);
    }
    if (m_server->isListening())
        m_server->close();
    // The program listens on every address; tests and the test peer name
    // 127.0.0.1 through the runtime overrides.
    QHostAddress address(QHostAddress::Any);
    const QString wanted = LanSettings::runtimeOverrides().listenAddress.trimmed();
    if (!wanted.isEmpty()) {
        const QHostAddress parsed(wanted);
        if (!parsed.isNull())
            address = parsed;
    }
    // Qt binds an IPv4-mapped address as plain IPv4. Named as such, it is
    // listened on as on every address (one socket for both families, IPv4
    // peers seen as ::ffff:a.b.c.d), but at that IPv4 address only.
    bool mapped = false;
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        address.toIPv4Address(&mapped);
    QString error;
    bool listening = false;
    if (mapped) {
        const qintptr socket = openDualStackListenSocket(address, port, &error);
        listening = socket >= 0 && m_server->setSocketDescriptor(socket);
        if (socket >= 0 && !listening) {
            error = m_server->errorString();
            ::close(int(socket));
        }
    } else {
        listening = m_server->listen(address, port);
        error = m_server->errorString();
    }
    if (listening)
        emit serverStateChanged(true, m_server->serverPort(), QString());
    else
        emit serverStateChanged(false, port, error);
}

void LanNetworkWorker::stopServer()
{
    if (m_server)
        m_server->close();
    writeStrangerSummary();
    emit serverStateChanged(false, 0, QString());
}

void LanNetworkWorker::acceptPending()
{
    while (m_server && m_server->hasPendingConnections()) {
        // The server accepts for as long as the kernel has connections
        // queued, and a flood refills that queue while this thread works
        // through it. Without a bound a worker that fell behind would not
        // get back to its event loop, and every stranger pushed out
        // meanwhile would keep its objects and buffers until it did
        // (deleteLater). So a batch at a time: the next one is taken in by
        // an event posted behind the deletes of those this one pushed out.
        if (m_acceptedInBatch >= AcceptsPerBatch)
            return;
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        auto *connection = new LanConnection(socket, LanConnection::Incoming);
        connection->setQuietUntilKeyed(true);
        auto *session = new LanSession(connection, LanSessionKind::Incoming, this);
        session->setQuietWhileStranger(true);
        connection->setParent(session);
        attachSession(session);
        admitIncoming(session);
        if (++m_acceptedInBatch == AcceptsPerBatch)
            QMetaObject::invokeMethod(this, &LanNetworkWorker::endAcceptBatch, Qt::QueuedConnection);
    }
}

void LanNetworkWorker::endAcceptBatch()
{
    m_acceptedInBatch = 0;
    acceptPending();
}

// ---- outgoing sessions ----------------------------------------------------

void LanNetworkWorker::connectForPair(const QString &host, quint16 port)
{
    connectTo(host, port, LanSessionKind::OutgoingPair, TransferRequest(), QString());
}

void LanNetworkWorker::connectForTransfer(const QString &host, quint16 port, const TransferRequest &request)
{
    connectTo(host, port, LanSessionKind::OutgoingTransfer, request, QString());
}

void LanNetworkWorker::connectForDownload(const QString &host, quint16 port, const TransferRequest &request)
{
    connectTo(host, port, LanSessionKind::OutgoingDownload, request, QString());
}

void LanNetworkWorker::connectTo(const QString &host, quint16 port, LanSessionKind kind,
                                 const TransferRequest &request, const QString &expectedDeviceId)
{
    auto *socket = new QTcpSocket;
    // The error step is connected before the connection's own handler, so an
    // unreachable peer ends the session with the text that says so rather
    // than with the connection's plain "disconnected".
    auto errorTarget = std::make_shared<QPointer<LanSession>>();
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, errorTarget, socket, kind, host, port, expectedDeviceId](QAbstractSocket::SocketError) {
                const QPointer<LanSession> target = *errorTarget;
                if (!target)
                    return;
                // Only the connect itself failing is "could not connect"; a link
                // that was up and then broke ends as a lost connection.
                if (socket->property("pelmoraLanConnected").toBool())
                    return;
                // Each failed attempt is a diagnostic line. The user's log hears of
                // a paired PC only when it stops or starts being reachable, so the
                // background retries to a PC that is switched off do not fill it;
                // the session's failure text still reaches whoever started it.
                log(QStringLiteral("[LAN] Connect failed kind=%1 session=%2 device=%3 host=%4 error=%5")
                        .arg(lanSessionKindName(kind), target->connectionId(), lanNetworkWorkerSafe(expectedDeviceId),
                             LanPeerAddress::withPort(host, port), lanNetworkWorkerSafe(socket->errorString())));
                if (!m_cancelling)
                    logReachability(m_reachability.noteConnectFailed(expectedDeviceId, host, port));
                target->fail(QStringLiteral("接続に失敗しました。相手がオフラインか、IPが変わっている可能性があります。"));
            });
    auto *connection = new LanConnection(socket, LanConnection::Outgoing);
    auto *session = new LanSession(connection, kind, this);
    connection->setParent(session);
    session->setExpectedRemoteId(expectedDeviceId);
    if (kind == LanSessionKind::OutgoingTransfer || kind == LanSessionKind::OutgoingDownload)
        session->primeRequestId(request.requestId.toString(QUuid::WithoutBraces));

    if (kind == LanSessionKind::OutgoingBrowse) {
        session->armOutgoingBrowseConnect();
        attachSession(session);
        if (!expectedDeviceId.isEmpty())
            m_browseSessions.insert(expectedDeviceId, session);
    } else {
        attachSession(session);
        if (kind == LanSessionKind::OutgoingPair)
            log(QStringLiteral("[LAN] Pairing started host=%1 port=%2 session=pairing")
                    .arg(LanPeerAddress::text(host), QString::number(port)));
    }
    log(QStringLiteral("[LAN] connecting kind=%1 session=%2 host=%3 request=%4 thread=%5")
            .arg(lanSessionKindName(kind), session->connectionId(), LanPeerAddress::withPort(host, port),
                 request.requestId.toString(QUuid::WithoutBraces), lanNetworkWorkerThreadId()));

    const QPointer<LanSession> guard(session);
    connect(socket, &QTcpSocket::connected, this, [this, guard, kind, request, host, port, expectedDeviceId, socket] {
        socket->setProperty("pelmoraLanConnected", true);
        logReachability(m_reachability.noteConnected(expectedDeviceId, host, port));
        onSocketConnected(guard, kind, request, host, port, expectedDeviceId);
    });
    *errorTarget = guard;
    // The connect itself never blocks: its time limit is the connection's
    // watchdog, and cancelAll closes it at once.
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void LanNetworkWorker::onSocketConnected(const QPointer<LanSession> &session, LanSessionKind kind,
                                         const TransferRequest &request, const QString &host, quint16 port,
                                         const QString &expectedDeviceId)
{
    if (!session)
        return;
    QString device = peerIdOf(session);
    if (device.isEmpty())
        device = expectedDeviceId;
    log(QStringLiteral("[LAN] TCP connected device=%1 host=%2 port=%3 session=%4")
            .arg(lanNetworkWorkerSafe(device), LanPeerAddress::text(host), QString::number(port),
                 lanSessionKindName(kind)));
    switch (kind) {
    case LanSessionKind::OutgoingTransfer:
        sessionStartOutgoingTransfer(session, request);
        break;
    case LanSessionKind::OutgoingBrowse:
        session->startOutgoingBrowse();
        break;
    case LanSessionKind::OutgoingProbe:
        session->startOutgoingProbe();
        break;
    case LanSessionKind::OutgoingDownload:
        sessionStartOutgoingDownload(session, request);
        break;
    default:
        session->startOutgoingPair();
        break;
    }
}

// ---- session table --------------------------------------------------------

void LanNetworkWorker::attachSession(LanSession *session)
{
    if (!session)
        return;
    m_sessions.insert(session->connectionId(), session);

    connect(session, &LanSession::pairingPrompt, this, &LanNetworkWorker::pairingPrompt);
    connect(session, &LanSession::pairingPromptEnded, this, &LanNetworkWorker::pairingPromptEnded);
    // A pairing a peer asked for that ends without this PC's user accepting
    // it is no news for a notice: its prompt, if one was shown, closes and
    // says so, and the security events have it. Strangers asking over and
    // over cannot stack failure notices on the user this way.
    connect(session, &LanSession::pairingFinished, this,
            [this, session](bool success, const QString &message, const LanPeerInfo &peer) {
                if (!success && session->kind() == LanSessionKind::Incoming && !session->isPairingAcceptedHere())
                    return;
                emit pairingFinished(success, message, peer);
            });
    // The user's own pairing may have taken a peer's pairing's slot over:
    // that pairing ends now, with its prompt.
    connect(session, &LanSession::pairingSlotClaimedByUser, this, &LanNetworkWorker::dropTakenOverPairings,
            Qt::QueuedConnection);
    connect(session, &LanSession::trustMismatch, this, &LanNetworkWorker::trustMismatch);
    connect(session, &LanSession::browseReady, this, [this, session](const QString &deviceId) {
        m_browseSessions.insert(deviceId, session);
        emit browseReady(deviceId);
        flushPendingBrowse(deviceId);
    });
    connect(session, &LanSession::browsePhaseChanged, this, &LanNetworkWorker::browsePhaseChanged);
    connect(session, &LanSession::probeFinished, this, &LanNetworkWorker::probeFinished);
    connectSessionAnswers(session);
    connect(session, &LanSession::remoteOpProgress, this, &LanNetworkWorker::remoteOpProgress);
    connect(session, &LanSession::incomingOffer, this, &LanNetworkWorker::incomingOffer);
    connect(session, &LanSession::conflictAskNeeded, this,
            [this, session](const QString &relativePath, const QString &destinationPath) {
                emit conflictAskNeeded(session->connectionId(), relativePath, destinationPath);
            });
    connect(session, &LanSession::progressUpdated, this, &LanNetworkWorker::progressUpdated);
    connect(session, &LanSession::securityEvent, this, [this, session](const QString &name, const QString &detail) {
        noteSecurityEvent(session, name, detail);
    });
    // A stranger's own lines are not passed on one by one (its end is
    // counted instead); they flow once its peer proved a secret or paired.
    connect(session, &LanSession::logLine, this, [this, session](const QString &line) {
        if (!session->isUnprovenStranger())
            emit logLine(line);
    });
    connect(session, &LanSession::remoteActivity, this, &LanNetworkWorker::remoteActivity);
    connect(session, &LanSession::finished, this,
            [this, session](bool success, bool cancelled, const QString &message) {
                onSessionFinished(session, success, cancelled, message);
            });
}

void LanNetworkWorker::dropTakenOverPairings()
{
    // Ending a pairing may end its session: the table is walked on a copy.
    const QList<QPointer<LanSession>> sessions = m_sessions.values();
    for (const QPointer<LanSession> &session : sessions) {
        if (session)
            session->dropPairingIfTakenOver();
    }
}

void LanNetworkWorker::onSessionFinished(LanSession *session, bool success, bool cancelled, const QString &message)
{
    if (session->isUnprovenStranger()) {
        // A connection that never proved anything leaves nothing in the
        // user's log: it is counted for the next summary line.
        noteStrangerEnded(session);
        scheduleRemoveSession(session);
        return;
    }
    const QString deviceId = peerIdOf(session);
    // A session of ours that proved its peer and then succeeded reached
    // that PC, wherever it connected to (a send to a PC marked unreachable,
    // say). One that failed may have lost its link as the PC went away.
    if (success && session->kind() != LanSessionKind::Incoming && session->hasProvenSecret())
        logReachability(m_reachability.noteProven(deviceId));
    // Only the end of the session that currently serves a device is that
    // device's disconnect: a session closed on request, or one already
    // replaced by a newer session for the same device, ends silently, or its
    // late end would be taken for the new session's failure.
    const bool closedOnRequest = m_browseClosedOnRequest.remove(session->connectionId());
    const bool currentBrowse = isCurrentBrowseSession(session);
    detachBrowseSession(session);
    const LanSessionKind kind = session->kind();

    // Whatever still waits on this link is answered now; so is what waited
    // for it to become ready, unless a newer session took the device over.
    const bool servedDevice = session->isBrowseSession() && (currentBrowse || closedOnRequest);
    answerRequestsOf(session->connectionId(), servedDevice ? deviceId : QString(), QStringLiteral("disconnected"),
                     success ? QString() : message);

    if (kind == LanSessionKind::OutgoingProbe) {
        if (!success && !m_cancelling)
            emit probeFinished(deviceId, false, message);
        removeSession(session);
        return;
    }

    TransferProgressState state = session->progress();
    const int direction = int(state.direction);
    const bool carried = direction >= 1 && direction <= 3;
    const bool transferKind = kind == LanSessionKind::OutgoingTransfer || kind == LanSessionKind::OutgoingDownload;
    if (!transferKind && !carried) {
        if (!m_cancelling) {
            if (kind == LanSessionKind::OutgoingBrowse || session->isBrowseSession()) {
                if (closedOnRequest)
                    log(QStringLiteral("[LAN] Browse session closed on request device=%1 session=%2")
                            .arg(lanNetworkWorkerSafe(deviceId), session->connectionId()));
                else if (!currentBrowse)
                    log(QStringLiteral("[LAN] End of a replaced browse session ignored device=%1 session=%2")
                            .arg(lanNetworkWorkerSafe(deviceId), session->connectionId()));
                else
                    emit browseDisconnected(deviceId, message);
            } else if (!message.isEmpty())
                emit logLine(message);
        }
        scheduleRemoveSession(session);
        return;
    }
    if (transferKind && !carried)
        state.direction = kind == LanSessionKind::OutgoingDownload ? TransferDirection::Receive : TransferDirection::Send;
    emit transferFinished(success, cancelled, message, state, sessionFileOutcomes(session));
    scheduleRemoveSession(session);
}

void LanNetworkWorker::scheduleRemoveSession(LanSession *session)
{
    if (!session)
        return;
    LanConnection *connection = session->connection();
    if (session->shouldDeferDestruction() && connection) {
        const QPointer<LanSession> guard(session);
        connect(connection, &LanConnection::disconnected, session, [this, guard] {
            if (guard)
                removeSession(guard);
        });
        QTimer::singleShot(removalDelayMs(), Qt::CoarseTimer, session, [this, guard] {
            if (guard)
                removeSession(guard);
        });
        return;
    }
    removeSession(session);
}

void LanNetworkWorker::removeSession(LanSession *session)
{
    if (!session)
        return;
    const QString id = session->connectionId();
    const auto it = m_sessions.constFind(id);
    if (it == m_sessions.constEnd() || it.value() != session) {
        detachBrowseSession(session);
        return;
    }
    m_sessions.remove(id);
    m_browseClosedOnRequest.remove(id);
    // However short its stay, a peer that proved its secret makes its
    // address one that outranks strangers.
    if (session->kind() == LanSessionKind::Incoming && session->hasProvenSecret())
        m_strangers->noteProven(m_strangerAddresses.value(id), LanClock::nowMs());
    m_strangerAddresses.remove(id);
    detachBrowseSession(session);
    if (!session->isUnprovenStranger())
        log(QStringLiteral("[LAN] Session removed device=%1 session=%2")
                .arg(lanNetworkWorkerSafe(peerIdOf(session)), lanSessionKindName(session->kind())));
    session->deleteLater();
}

bool LanNetworkWorker::isCurrentBrowseSession(const LanSession *session) const
{
    if (!session)
        return false;
    for (auto it = m_browseSessions.cbegin(); it != m_browseSessions.cend(); ++it) {
        if (it.value() == session)
            return true;
    }
    return false;
}

void LanNetworkWorker::detachBrowseSession(LanSession *session)
{
    if (!session || m_browseSessions.isEmpty())
        return;
    for (auto it = m_browseSessions.begin(); it != m_browseSessions.end();) {
        if (it.value().isNull() || it.value() == session)
            it = m_browseSessions.erase(it);
        else
            ++it;
    }
}

// ---- user decisions and cancelling ----------------------------------------

LanSession *LanNetworkWorker::sessionForDecision(const QString &connectionId) const
{
    const auto it = m_sessions.constFind(connectionId);
    if (it == m_sessions.constEnd())
        return nullptr;
    return it.value().data();
}

void LanNetworkWorker::completePairing(const QString &connectionId, bool accepted, bool persistentTrust)
{
    if (LanSession *session = sessionForDecision(connectionId))
        session->completePairing(accepted, persistentTrust);
}

void LanNetworkWorker::respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                                      TransferDuplicatePolicy policy, bool verifyHash)
{
    if (LanSession *session = sessionForDecision(connectionId))
        sessionRespondToOffer(session, accepted, destinationDir, policy, verifyHash);
}

void LanNetworkWorker::provideConflictDecision(const QString &connectionId, const QString &decision,
                                               const QString &renamedRelativePath)
{
    if (LanSession *session = sessionForDecision(connectionId))
        sessionProvideConflictDecision(session, decision, renamedRelativePath);
}

void LanNetworkWorker::cancelConnection(const QString &connectionId)
{
    if (LanSession *session = sessionForDecision(connectionId))
        session->cancel();
}

void LanNetworkWorker::cancelPendingOperations()
{
    const QList<QPointer<LanSession>> sessions = m_sessions.values();
    for (const QPointer<LanSession> &session : sessions) {
        if (!session)
            continue;
        const LanSessionKind kind = session->kind();
        if (session->isBrowseSession() || kind == LanSessionKind::OutgoingBrowse || kind == LanSessionKind::OutgoingProbe)
            continue;
        if (kind == LanSessionKind::Incoming) {
            const int direction = int(session->progress().direction);
            if (direction < 1 || direction > 3)
                continue;
        }
        session->cancel();
    }
}

void LanNetworkWorker::cancelAll()
{
    m_cancelling = true;
    const QList<QPointer<LanSession>> sessions = m_sessions.values();
    for (const QPointer<LanSession> &session : sessions) {
        if (session)
            session->closeQuietly();
    }
}

// ---- browse sessions and remote requests ------------------------------------

LanSession *LanNetworkWorker::browseSessionFor(const QString &deviceId) const
{
    const auto it = m_browseSessions.constFind(deviceId);
    if (it == m_browseSessions.constEnd())
        return nullptr;
    return it.value().data();
}

bool LanNetworkWorker::canUseBrowseSession(LanSession *session) const
{
    return session && session->isUsableForBrowse(QString()) && !m_cancelling;
}

void LanNetworkWorker::discardBrowseSession(LanSession *session)
{
    if (!session)
        return;
    detachBrowseSession(session);
    removeSession(session);
}

void LanNetworkWorker::connectForBrowse(const QString &deviceId, const QString &host, quint16 port)
{
    if (LanSession *session = browseSessionFor(deviceId)) {
        if (session->isUsableForBrowse(deviceId)) {
            emit browsePhaseChanged(deviceId, QStringLiteral("ready"));
            emit browseReady(deviceId);
            flushPendingBrowse(deviceId);
            return;
        }
        if (session->isBrowseConnectInProgress(deviceId)) {
            log(QStringLiteral("[LAN] Browse session already connecting device=%1").arg(lanNetworkWorkerSafe(deviceId)));
            return;
        }
        log(QStringLiteral("[LAN] Removing stale browse session device=%1").arg(lanNetworkWorkerSafe(deviceId)));
        discardBrowseSession(session);
    } else {
        m_browseSessions.remove(deviceId);
    }
    log(QStringLiteral("[LAN] Opening browse session device=%1 host=%2 port=%3 session=browse")
            .arg(lanNetworkWorkerSafe(deviceId), LanPeerAddress::text(host), QString::number(port)));
    connectTo(host, port, LanSessionKind::OutgoingBrowse, TransferRequest(), deviceId);
}

void LanNetworkWorker::connectForProbe(const QString &deviceId, const QString &host, quint16 port)
{
    if (LanSession *session = browseSessionFor(deviceId)) {
        if (session->isUsableForBrowse(deviceId)) {
            emit probeFinished(deviceId, true, QStringLiteral("接続済み"));
            return;
        }
        if (session->isBrowseConnectInProgress(deviceId))
            return;
        log(QStringLiteral("[LAN] Removing stale browse session device=%1").arg(lanNetworkWorkerSafe(deviceId)));
        discardBrowseSession(session);
    }
    connectTo(host, port, LanSessionKind::OutgoingProbe, TransferRequest(), deviceId);
}

void LanNetworkWorker::requestShareList(const QString &deviceId, const QString &requestId)
{
    trackRequest(LanOutstandingRequest::Kind::ShareList, requestId, deviceId, QString(), QString(), QString());
    // The queue keeps one listing per device: the one it replaces is answered.
    answerSuperseded(m_pendingDirectoryLists.take(deviceId).requestId);
    LanSession *session = browseSessionFor(deviceId);
    if (canUseBrowseSession(session)) {
        sessionRequestShareList(session, requestId);
        return;
    }
    const QString replaced = m_pendingShareLists.value(deviceId);
    m_pendingShareLists.insert(deviceId, requestId);
    if (replaced != requestId)
        answerSuperseded(replaced);
    log(QStringLiteral("ShareList queued: browse session not ready device=%1 id=%2")
            .arg(lanNetworkWorkerSafe(deviceId), lanNetworkWorkerSafe(requestId)));
}

void LanNetworkWorker::requestDirectoryList(const QString &deviceId, const QString &requestId,
                                            const QString &shareId, const QString &relativePath)
{
    trackRequest(LanOutstandingRequest::Kind::DirectoryList, requestId, deviceId, QString(), shareId, relativePath);
    answerSuperseded(m_pendingShareLists.take(deviceId));
    LanSession *session = browseSessionFor(deviceId);
    if (canUseBrowseSession(session)) {
        sessionRequestDirectoryList(session, requestId, shareId, relativePath);
        return;
    }
    const QString replaced = m_pendingDirectoryLists.value(deviceId).requestId;
    m_pendingDirectoryLists.insert(deviceId, LanPendingDirectoryRequest { requestId, shareId, relativePath });
    if (replaced != requestId)
        answerSuperseded(replaced);
    log(QStringLiteral("DirectoryList queued: browse session not ready device=%1 share=%2 path=%3 id=%4")
            .arg(lanNetworkWorkerSafe(deviceId), lanNetworkWorkerSafe(shareId), lanNetworkWorkerSafe(relativePath),
                 lanNetworkWorkerSafe(requestId)));
}

void LanNetworkWorker::requestEnumerateFiles(const QString &deviceId, const QJsonObject &payload)
{
    const QString requestId = payload.value(QStringLiteral("requestId")).toVariant().toString();
    trackRequest(LanOutstandingRequest::Kind::Enumerate, requestId, deviceId, QString(),
                 payload.value(QStringLiteral("shareId")).toVariant().toString(), QString());
    LanSession *session = browseSessionFor(deviceId);
    if (canUseBrowseSession(session)) {
        sessionRequestEnumerateFiles(session, payload);
        return;
    }
    const QString replaced
        = m_pendingEnumerations.value(deviceId).value(QStringLiteral("requestId")).toVariant().toString();
    m_pendingEnumerations.insert(deviceId, payload);
    if (replaced != requestId)
        answerSuperseded(replaced);
    log(QStringLiteral("EnumerateFiles queued: browse session not ready device=%1").arg(lanNetworkWorkerSafe(deviceId)));
}

void LanNetworkWorker::requestDelete(const QString &deviceId, const QString &requestId, const QString &shareId,
                                     const QString &relativePath)
{
    LanSession *session = browseSessionFor(deviceId);
    if (canUseBrowseSession(session)) {
        trackRequest(LanOutstandingRequest::Kind::Delete, requestId, deviceId, QString(), shareId, relativePath);
        sessionRequestDelete(session, requestId, shareId, relativePath, -1, -1);
        return;
    }
    LanDeleteResult result;
    result.requestId = requestId;
    result.ok = false;
    result.errorCode = QStringLiteral("disconnected");
    result.errorMessage = QStringLiteral("接続が切れました。");
    emit deleteFinished(result);
}

void LanNetworkWorker::requestFsOp(const QString &deviceId, const QString &op, const QJsonObject &payload)
{
    LanSession *session = browseSessionFor(deviceId);
    if (canUseBrowseSession(session)) {
        trackRequest(LanOutstandingRequest::Kind::FsOp, payload.value(QStringLiteral("requestId")).toVariant().toString(),
                     deviceId, op, payload.value(QStringLiteral("shareId")).toString(),
                     payload.value(QStringLiteral("relativePath")).toString());
        sessionRequestFsOp(session, op, payload);
        return;
    }
    LanFsOpResult result;
    result.requestId = payload.value(QStringLiteral("requestId")).toVariant().toString();
    result.op = op;
    result.ok = false;
    result.errorCode = QStringLiteral("disconnected");
    result.errorMessage = QStringLiteral("接続が切れました。");
    result.deviceId = deviceId;
    emit fsOpFinished(result);
}

void LanNetworkWorker::closeBrowse(const QString &deviceId)
{
    LanSession *session = browseSessionFor(deviceId);
    m_browseSessions.remove(deviceId);
    if (!session)
        return;
    // Its end (now or later, while the close flushes) is ours, not a loss:
    // the device may already be opened again by the time it arrives.
    m_browseClosedOnRequest.insert(session->connectionId());
    session->closeQuietly();
}

void LanNetworkWorker::flushPendingBrowse(const QString &deviceId)
{
    LanSession *session = browseSessionFor(deviceId);
    if (!canUseBrowseSession(session))
        return;
    const LanPendingDirectoryRequest directory = m_pendingDirectoryLists.take(deviceId);
    const QString shareListId = m_pendingShareLists.take(deviceId);
    if (!directory.requestId.isEmpty()) {
        sessionRequestDirectoryList(session, directory.requestId, directory.shareId, directory.relativePath);
        return;
    }
    if (!shareListId.isEmpty()) {
        sessionRequestShareList(session, shareListId);
        return;
    }
    if (m_pendingEnumerations.contains(deviceId))
        sessionRequestEnumerateFiles(session, m_pendingEnumerations.take(deviceId));
}
