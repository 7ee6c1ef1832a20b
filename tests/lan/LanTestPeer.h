#pragma once

// The test peer: a least LAN worker that a test starts as a child process
// (helper mode of the lan test program) with its own PELMORA_DATA_DIR.
//
//   --lan-port N            listen on 127.0.0.1:N (0: any free port)
//   --answer accept|reject|none   the answer to every pairing prompt
//   --trust persistent|session    the trust choice that goes with it
//   --do KIND:PORT[:ID]     an outgoing session (pair, probe, browse) to
//                           127.0.0.1:PORT, expecting device ID when given;
//                           the sessions run one after the other
//   --plant-secret ID       stores a random persistent secret for ID first
//   --exit-when-done        quits after the last outgoing session
//   --service               runs the program's own LAN service instead: the
//                           transfer manager with its worker thread, listening
//                           on 127.0.0.1; --do then takes pair:PORT, probe:ID
//                           (a connection test) and browse:ID
//   --discovery             with --service: answers discovery on the LAN port
//   --do push:ID:PATH       with --service: pushes the file or folder PATH to
//                           the paired device ID (to the PC, not a share); it
//                           waits until ID is paired and runs after a pairing
//   --do shares:ID          with --service: once ID is paired, opens its browse
//                           session and asks it for the share list
//   --share NAME:PATH       with --service: offers PATH as the read-write share
//                           NAME; its id is printed as a "share" line
//   --share-readonly NAME:PATH
//                           with --service: the same as a read-only share
//   --answer-offer accept:POLICY:DIR | reject | none
//                           with --service: the answer to every incoming push
//                           offer (POLICY a conflict policy id, e.g. "ask")
//   --answer-conflict skip|overwrite|rename|cancel|none
//                           with --service: the answer to every conflict question
//   --count-log             with --service: counts the manager's log lines, those
//                           for the user's log and the diagnostic ones, printed
//                           as a "logCounts" line whenever they changed (at most
//                           twice a second); the first user lines are printed as
//                           "userLog" lines and the summaries of connections
//                           that proved nothing as "strangerSummary" lines
//   --stranger-summary-ms N with --service: the interval of those summaries
//   --write-diagnostics     with --count-log: the manager's lines go where the
//                           program puts them, diagnostic ones appended to
//                           diagnostic.log (rotated by size), the others kept
//                           like the lines of a log panel
//
// Every session runs on its own socket; every signal is printed as one JSON
// line on standard output, and security events go to security.log. Nothing
// secret is ever printed.

#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanRemoteActivity.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanDiagnosticLog.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSecurityLog.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/session/LanSession.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <malloc.h>
#include <unistd.h>

namespace LanTestPeer {

inline void print(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

inline QJsonObject peerEvent(const char *name, const QString &role)
{
    QJsonObject o;
    o.insert(QStringLiteral("event"), QLatin1String(name));
    o.insert(QStringLiteral("role"), role);
    return o;
}

struct Options
{
    quint16 port = 0;
    QString answer = QStringLiteral("accept");
    bool persistent = true;
    QStringList actions;
    QStringList plantSecrets;
    bool exitWhenDone = false;
    bool service = false;
    bool discovery = false;
    QString offerAnswer = QStringLiteral("none");
    QString conflictAnswer = QStringLiteral("none");
    bool countLog = false;
    bool writeDiagnostics = false;
    int strangerSummaryMs = 0;
    QStringList shares;
    // Folder pickers: shares offered read-only.
    QStringList readOnlyShares;
};

class Peer : public QObject
{
public:
    explicit Peer(const Options &options)
        : m_options(options)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                attach(new LanConnection(socket, LanConnection::Incoming), LanSessionKind::Incoming,
                       QStringLiteral("host"));
        });
    }

    bool start()
    {
        for (const QString &id : m_options.plantSecrets)
            LanSecretStore::saveSecret(id, LanCrypto::randomBytes(32), true);
        if (!m_server.listen(QHostAddress::LocalHost, m_options.port))
            return false;
        LanSettings::RuntimeOverrides overrides;
        overrides.port = m_server.serverPort();
        LanSettings::setRuntimeOverrides(overrides);
        QJsonObject ready = peerEvent("ready", QStringLiteral("peer"));
        ready.insert(QStringLiteral("deviceId"), LanSettings::deviceId());
        ready.insert(QStringLiteral("port"), int(m_server.serverPort()));
        print(ready);
        QTimer::singleShot(0, this, [this] { nextAction(); });
        return true;
    }

private:
    void attach(LanConnection *connection, LanSessionKind kind, const QString &role)
    {
        auto *session = new LanSession(connection, kind, this);
        connection->setParent(session);
        connect(session, &LanSession::pairingPrompt, this, [this, session, role](const LanPairingPrompt &p) {
            QJsonObject o = peerEvent("pairingPrompt", role);
            o.insert(QStringLiteral("code"), p.code);
            o.insert(QStringLiteral("deviceId"), p.deviceId);
            print(o);
            if (m_options.answer == QLatin1String("none"))
                return;
            const bool accept = m_options.answer == QLatin1String("accept");
            QPointer<LanSession> guard(session);
            QTimer::singleShot(0, this, [this, guard, accept] {
                if (guard)
                    guard->completePairing(accept, m_options.persistent);
            });
        });
        connect(session, &LanSession::pairingFinished, this,
                [role](bool success, const QString &message, const LanPeerInfo &peer) {
                    QJsonObject o = peerEvent("pairingFinished", role);
                    o.insert(QStringLiteral("success"), success);
                    o.insert(QStringLiteral("message"), message);
                    o.insert(QStringLiteral("peerId"), peer.deviceId);
                    o.insert(QStringLiteral("sessionOnly"), peer.sessionOnly);
                    print(o);
                });
        connect(session, &LanSession::trustMismatch, this,
                [role](const QString &id, const QString &, const QString &, quint16, const QString &reason) {
                    QJsonObject o = peerEvent("trustMismatch", role);
                    o.insert(QStringLiteral("deviceId"), id);
                    o.insert(QStringLiteral("reason"), reason);
                    print(o);
                });
        connect(session, &LanSession::probeFinished, this, [role](const QString &id, bool success, const QString &) {
            QJsonObject o = peerEvent("probeFinished", role);
            o.insert(QStringLiteral("deviceId"), id);
            o.insert(QStringLiteral("success"), success);
            print(o);
        });
        connect(session, &LanSession::browseReady, this, [role](const QString &id) {
            QJsonObject o = peerEvent("browseReady", role);
            o.insert(QStringLiteral("deviceId"), id);
            print(o);
        });
        connect(session, &LanSession::securityEvent, this, [role](const QString &name, const QString &detail) {
            LanSecurityLog::append(name, detail);
            QJsonObject o = peerEvent("securityEvent", role);
            o.insert(QStringLiteral("name"), name);
            print(o);
        });
        connect(session, &LanSession::finished, this,
                [this, session, role, kind](bool success, bool cancelled, const QString &message) {
                    QJsonObject o = peerEvent("finished", role);
                    o.insert(QStringLiteral("kind"), LanSession::kindName(kind));
                    o.insert(QStringLiteral("success"), success);
                    o.insert(QStringLiteral("cancelled"), cancelled);
                    o.insert(QStringLiteral("message"), message);
                    print(o);
                    session->deleteLater();
                    if (role == QLatin1String("client"))
                        QTimer::singleShot(0, this, [this] { nextAction(); });
                });
        if (kind == LanSessionKind::Incoming)
            return;
        m_current = session;
    }

    void nextAction()
    {
        if (m_next >= m_options.actions.size()) {
            if (m_options.exitWhenDone && m_next > 0)
                QTimer::singleShot(50, qApp, &QCoreApplication::quit);
            return;
        }
        const QStringList parts = m_options.actions.at(m_next++).split(QLatin1Char(':'));
        const QString kindWord = parts.value(0);
        const quint16 port = quint16(parts.value(1).toUInt());
        const QString expected = parts.value(2);
        LanSessionKind kind = LanSessionKind::OutgoingProbe;
        if (kindWord == QLatin1String("pair"))
            kind = LanSessionKind::OutgoingPair;
        else if (kindWord == QLatin1String("browse"))
            kind = LanSessionKind::OutgoingBrowse;
        auto *socket = new QTcpSocket;
        auto *connection = new LanConnection(socket, LanConnection::Outgoing);
        attach(connection, kind, QStringLiteral("client"));
        QPointer<LanSession> session = m_current;
        if (!expected.isEmpty())
            session->setExpectedRemoteId(expected);
        connect(socket, &QTcpSocket::connected, this, [session, kind] {
            if (!session)
                return;
            if (kind == LanSessionKind::OutgoingPair)
                session->startOutgoingPair();
            else if (kind == LanSessionKind::OutgoingBrowse)
                session->startOutgoingBrowse();
            else
                session->startOutgoingProbe();
        });
        socket->connectToHost(QHostAddress::LocalHost, port);
    }

    Options m_options;
    QTcpServer m_server;
    QPointer<LanSession> m_current;
    int m_next = 0;
};

// The test peer in service mode: the real transfer manager and worker.
class ServicePeer : public QObject
{
public:
    explicit ServicePeer(const Options &options)
        : m_options(options)
    {
    }

    bool start()
    {
        for (const QString &id : m_options.plantSecrets)
            LanSecretStore::saveSecret(id, LanCrypto::randomBytes(32), true);
        quint16 port = m_options.port;
        if (port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            port = probe.serverPort();
        }
        LanSettings::RuntimeOverrides overrides;
        overrides.port = port;
        overrides.enabled = true;
        overrides.listenAddress = QStringLiteral("127.0.0.1");
        LanSettings::setRuntimeOverrides(overrides);
        LanSettings::setDiscoveryEnabled(m_options.discovery);

        LanTransferManager *manager = LanTransferManager::instance();
        connect(manager, &LanTransferManager::serverStateChanged, this, [this, manager](bool listening, quint16 bound, const QString &error) {
            QJsonObject o = peerEvent(listening ? "ready" : "serverStopped", QStringLiteral("peer"));
            o.insert(QStringLiteral("deviceId"), LanSettings::deviceId());
            o.insert(QStringLiteral("port"), int(bound));
            o.insert(QStringLiteral("error"), error);
            print(o);
            if (listening && !m_started) {
                m_started = true;
                QTimer::singleShot(0, this, [this] { nextAction(); });
            } else if (!listening && !error.isEmpty() && !m_started && m_options.port == 0 && m_bindRetries < 5) {
                // The free port probed above can be taken by another test
                // before the service binds it: probe again rather than
                // leave the parent waiting for a "ready" that never comes.
                ++m_bindRetries;
                QTimer::singleShot(0, this, [this, manager] {
                    QTcpServer probe;
                    if (!probe.listen(QHostAddress::LocalHost, 0))
                        return;
                    LanSettings::RuntimeOverrides retry = LanSettings::runtimeOverrides();
                    retry.port = probe.serverPort();
                    probe.close();
                    LanSettings::setRuntimeOverrides(retry);
                    manager->applySettingsAndRestart();
                });
            }
        });
        connect(manager, &LanTransferManager::pairingPrompt, this, [this, manager](const LanPairingPrompt &p) {
            QJsonObject o = peerEvent("pairingPrompt", QStringLiteral("service"));
            o.insert(QStringLiteral("deviceId"), p.deviceId);
            print(o);
            if (m_options.answer != QLatin1String("none"))
                manager->completePairing(p.connectionId, m_options.answer == QLatin1String("accept"), m_options.persistent);
        });
        connect(manager, &LanTransferManager::pairingFinished, this,
                [](bool success, const QString &message, const LanPeerInfo &peer) {
                    QJsonObject o = peerEvent("pairingFinished", QStringLiteral("service"));
                    o.insert(QStringLiteral("success"), success);
                    o.insert(QStringLiteral("message"), message);
                    o.insert(QStringLiteral("peerId"), peer.deviceId);
                    print(o);
                });
        connect(manager, &LanTransferManager::browseReady, this, [](const QString &id) {
            QJsonObject o = peerEvent("browseReady", QStringLiteral("service"));
            o.insert(QStringLiteral("deviceId"), id);
            print(o);
        });
        connect(manager, &LanTransferManager::browseDisconnected, this, [](const QString &id, const QString &reason) {
            QJsonObject o = peerEvent("browseDisconnected", QStringLiteral("service"));
            o.insert(QStringLiteral("deviceId"), id);
            o.insert(QStringLiteral("message"), reason);
            print(o);
        });
        connect(manager, &LanTransferManager::connectionTestFinished, this,
                [](const QString &id, bool success, const QString &message) {
                    QJsonObject o = peerEvent("connectionTestFinished", QStringLiteral("service"));
                    o.insert(QStringLiteral("deviceId"), id);
                    o.insert(QStringLiteral("success"), success);
                    o.insert(QStringLiteral("message"), message);
                    print(o);
                });
        connect(manager, &LanTransferManager::rePairingNeeded, this,
                [](const QString &id, const QString &, const QString &, quint16, const QString &reason) {
                    QJsonObject o = peerEvent("rePairingNeeded", QStringLiteral("service"));
                    o.insert(QStringLiteral("deviceId"), id);
                    o.insert(QStringLiteral("reason"), reason);
                    print(o);
                });
        connectTransferSignals(manager);
        if (m_options.countLog)
            countLogLines(manager);
        if (m_options.strangerSummaryMs > 0)
            LanNetworkWorker::setStrangerSummaryIntervalMsForTesting(m_options.strangerSummaryMs);
        const QStringList allShares = m_options.shares + m_options.readOnlyShares;
        for (qsizetype i = 0; i < allShares.size(); ++i) {
            const QString &spec = allShares.at(i);
            LanShare share;
            share.displayName = spec.section(QLatin1Char(':'), 0, 0);
            share.localPath = spec.section(QLatin1Char(':'), 1);
            share.id = makeLanShareId(share.displayName, {});
            share.permissions = i < m_options.shares.size() ? LanSharePermission::ReadWrite : LanSharePermission::Read;
            QString error;
            QJsonObject o = peerEvent("share", QStringLiteral("service"));
            o.insert(QStringLiteral("shareId"), share.id);
            if (!LanShareRegistry::instance()->upsert(share, &error))
                o.insert(QStringLiteral("error"), error);
            print(o);
        }
        manager->initialize();
        return true;
    }

private:
    void countLogLines(LanTransferManager *manager)
    {
        connect(manager, &LanTransferManager::logLine, this, [this](const QString &line) {
            if (m_options.writeDiagnostics) {
                if (LanDiagnosticLog::isDiagnostic(line))
                    LanDiagnosticLog::append(line);
                else
                    m_panelLines.append(line);
            }
            if (!LanDiagnosticLog::isDiagnostic(line)) {
                if (++m_userLines <= 20) {
                    QJsonObject o = peerEvent("userLog", QStringLiteral("service"));
                    o.insert(QStringLiteral("line"), line);
                    print(o);
                }
                return;
            }
            ++m_diagnosticLines;
            if (line.startsWith(QLatin1String("[LAN] strangers "))) {
                QJsonObject o = peerEvent("strangerSummary", QStringLiteral("service"));
                o.insert(QStringLiteral("line"), line);
                print(o);
            }
        });
        // The program shows every security event in the user's log too.
        connect(manager, &LanTransferManager::securityEvent, this, [this](const QString &name, const QString &detail) {
            if (++m_userLines <= 20) {
                QJsonObject o = peerEvent("userLog", QStringLiteral("service"));
                o.insert(QStringLiteral("line"), name + QLatin1Char(' ') + detail);
                print(o);
            }
        });
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            if (m_userLines == m_printedUserLines && m_diagnosticLines == m_printedDiagnosticLines)
                return;
            m_printedUserLines = m_userLines;
            m_printedDiagnosticLines = m_diagnosticLines;
            QJsonObject o = peerEvent("logCounts", QStringLiteral("service"));
            o.insert(QStringLiteral("user"), double(m_userLines));
            o.insert(QStringLiteral("diagnostic"), double(m_diagnosticLines));
            print(o);
        });
        // The allocator's view for a benchmark that sees memory stay: in
        // use, and freed but still held by the process.
        connect(timer, &QTimer::timeout, this, [] {
            const struct mallinfo2 info = ::mallinfo2();
            QJsonObject o = peerEvent("heap", QStringLiteral("service"));
            o.insert(QStringLiteral("inUseKiB"), double((info.uordblks + info.hblkhd) / 1024));
            o.insert(QStringLiteral("freeHeldKiB"), double(info.fordblks / 1024));
            print(o);
        });
        timer->start(500);
    }

    void connectTransferSignals(LanTransferManager *manager)
    {
        connect(manager, &LanTransferManager::pairingFinished, this, [this](bool success, const QString &, const LanPeerInfo &) {
            if (success)
                QTimer::singleShot(0, this, [this] { nextAction(); });
        });
        connect(manager, &LanTransferManager::shareListReceived, this, [](const LanShareListResult &result) {
            QJsonObject o = peerEvent("shareList", QStringLiteral("service"));
            o.insert(QStringLiteral("deviceId"), result.deviceId);
            o.insert(QStringLiteral("ok"), result.ok);
            o.insert(QStringLiteral("message"), result.errorMessage);
            QJsonArray names;
            for (const LanShareInfo &share : result.shares)
                names.append(share.displayName);
            o.insert(QStringLiteral("names"), names);
            print(o);
        });
        connect(manager, &LanTransferManager::incomingOffer, this, [this, manager](const LanIncomingOffer &offer) {
            QJsonObject o = peerEvent("incomingOffer", QStringLiteral("service"));
            o.insert(QStringLiteral("deviceId"), offer.peerDeviceId);
            o.insert(QStringLiteral("fileCount"), offer.fileCount);
            o.insert(QStringLiteral("itemCount"), offer.itemCount);
            o.insert(QStringLiteral("totalBytes"), double(offer.totalBytes));
            print(o);
            const QStringList answer = m_options.offerAnswer.split(QLatin1Char(':'));
            if (answer.value(0) == QLatin1String("accept"))
                manager->respondToOffer(offer.connectionId, true, answer.mid(2).join(QLatin1Char(':')),
                                        transferDuplicatePolicyFromId(answer.value(1)), true);
            else if (answer.value(0) == QLatin1String("reject"))
                manager->respondToOffer(offer.connectionId, false, QString(), TransferDuplicatePolicy::Ask, true);
        });
        connect(manager, &LanTransferManager::conflictAskNeeded, this,
                [this, manager](const QString &connectionId, const QString &relativePath, const QString &) {
                    QJsonObject o = peerEvent("conflictAskNeeded", QStringLiteral("service"));
                    o.insert(QStringLiteral("relativePath"), relativePath);
                    print(o);
                    if (m_options.conflictAnswer != QLatin1String("none"))
                        manager->provideConflictDecision(connectionId, m_options.conflictAnswer, QString());
                });
        // What this peer's user is told of the other PC's work here: the
        // notice texts as the notifier builds them.
        connect(manager, &LanTransferManager::remoteActivity, this, [](const LanRemoteActivity &activity) {
            QJsonObject o = peerEvent("remoteActivity", QStringLiteral("service"));
            o.insert(QStringLiteral("type"), int(activity.type));
            o.insert(QStringLiteral("phase"), int(activity.phase));
            o.insert(QStringLiteral("shareName"), activity.shareName);
            o.insert(QStringLiteral("title"), lanActivityToastTitle(activity));
            o.insert(QStringLiteral("body"), lanActivityToastBody(activity));
            o.insert(QStringLiteral("logLine"), lanActivityLogLine(activity));
            print(o);
        });
        connect(manager, &LanTransferManager::transferFinished, this,
                [manager](bool ok, bool cancelled, const QString &message, const TransferProgressState &) {
                    QJsonObject o = peerEvent("transferFinished", QStringLiteral("service"));
                    o.insert(QStringLiteral("success"), ok);
                    o.insert(QStringLiteral("cancelled"), cancelled);
                    o.insert(QStringLiteral("message"), message);
                    o.insert(QStringLiteral("busy"), manager->isTransferBusy());
                    QJsonArray outcomes;
                    for (const TransferFileOutcome &outcome : manager->lastFileOutcomes()) {
                        QJsonObject one;
                        one.insert(QStringLiteral("relativePath"), outcome.relativePath);
                        one.insert(QStringLiteral("status"), outcome.status());
                        outcomes.append(one);
                    }
                    o.insert(QStringLiteral("outcomes"), outcomes);
                    print(o);
                });
    }

    // The share list is asked for once the device's browse session is ready.
    bool startShareList(const QString &deviceId)
    {
        LanTransferManager *manager = LanTransferManager::instance();
        if (!PeerRegistry::instance()->contains(deviceId))
            return false;
        connect(manager, &LanTransferManager::browseReady, this, [manager, deviceId](const QString &id) {
            if (id == deviceId)
                manager->requestShareList(id, QStringLiteral("shares-%1").arg(id));
        });
        manager->openBrowseSession(deviceId, this);
        return true;
    }

    // A push names its target by device id; it waits for that pairing.
    bool startPush(const QStringList &parts)
    {
        const QString deviceId = parts.value(1);
        if (!PeerRegistry::instance()->contains(deviceId))
            return false;
        QJsonObject o = peerEvent("pushStarted", QStringLiteral("service"));
        o.insert(QStringLiteral("deviceId"), deviceId);
        TransferRequest request;
        request.targetDeviceId = deviceId;
        QString error;
        if (!LanItemEnumerator::enumerate({ parts.mid(2).join(QLatin1Char(':')) }, nullptr, &request.items, &error)) {
            o.insert(QStringLiteral("error"), error);
        } else if (!LanTransferManager::instance()->submitTransferRequest(request, deviceId)) {
            o.insert(QStringLiteral("error"), QStringLiteral("not submitted"));
        }
        print(o);
        return true;
    }

    void nextAction()
    {
        LanTransferManager *manager = LanTransferManager::instance();
        while (m_next < m_options.actions.size()) {
            const QStringList parts = m_options.actions.at(m_next).split(QLatin1Char(':'));
            const QString word = parts.value(0);
            if (word == QLatin1String("push") && !startPush(parts))
                return;
            if (word == QLatin1String("shares") && !startShareList(parts.value(1)))
                return;
            ++m_next;
            if (word == QLatin1String("pair"))
                manager->connectAndPair(QStringLiteral("127.0.0.1"), quint16(parts.value(1).toUInt()));
            else if (word == QLatin1String("probe"))
                manager->testConnection(parts.value(1));
            else if (word == QLatin1String("browse"))
                manager->openBrowseSession(parts.value(1), this);
        }
    }

    Options m_options;
    bool m_started = false;
    int m_bindRetries = 0;
    int m_next = 0;
    qint64 m_userLines = 0;
    qint64 m_diagnosticLines = 0;
    QStringList m_panelLines;
    qint64 m_printedUserLines = 0;
    qint64 m_printedDiagnosticLines = 0;
};

// ---- Browse controls (file panel remote-mode tests) -------------------------
//   --forget ID             with --service: forgets the trust of device ID
//                           (record and secret) before the service starts
//   --stdin-control         with --service: reads commands from standard input,
//                           one a line: "unshare SHAREID" stops offering a share
//                           (printed as an "unshared" line)
inline void applyBrowseControls(const QStringList &arguments, QObject *parent)
{
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--forget")) {
            PeerRegistry::instance()->remove(arguments.at(i + 1));
            LanSecretStore::removeSecret(arguments.at(i + 1));
        }
    }
    if (!arguments.contains(QStringLiteral("--stdin-control")))
        return;
    auto *notifier = new QSocketNotifier(0, QSocketNotifier::Read, parent);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier, buffer] {
        char chunk[512];
        const ssize_t got = ::read(0, chunk, sizeof chunk);
        if (got <= 0) {
            notifier->setEnabled(false);
            return;
        }
        buffer->append(chunk, qsizetype(got));
        qsizetype at = 0;
        while ((at = buffer->indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer->left(at)).trimmed();
            buffer->remove(0, at + 1);
            if (line.startsWith(QLatin1String("unshare "))) {
                QString error;
                const bool ok = LanShareRegistry::instance()->remove(line.mid(8), &error);
                QJsonObject o = peerEvent("unshared", QStringLiteral("service"));
                o.insert(QStringLiteral("ok"), ok);
                o.insert(QStringLiteral("error"), error);
                print(o);
            }
        }
    });
}
// ---- end of browse controls --------------------------------------------------

inline int run(const QStringList &arguments)
{
    int argc = 1;
    char name[] = "lan-test-peer";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.10.0"));
    Options options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        const QString value = arguments.value(i + 1);
        if (a == QLatin1String("--lan-port")) {
            options.port = quint16(value.toUInt());
            ++i;
        } else if (a == QLatin1String("--answer")) {
            options.answer = value;
            ++i;
        } else if (a == QLatin1String("--trust")) {
            options.persistent = value != QLatin1String("session");
            ++i;
        } else if (a == QLatin1String("--do")) {
            options.actions << value;
            ++i;
        } else if (a == QLatin1String("--plant-secret")) {
            options.plantSecrets << value;
            ++i;
        } else if (a == QLatin1String("--exit-when-done")) {
            options.exitWhenDone = true;
        } else if (a == QLatin1String("--service")) {
            options.service = true;
        } else if (a == QLatin1String("--discovery")) {
            options.discovery = true;
        } else if (a == QLatin1String("--share")) {
            options.shares << value;
            ++i;
        } else if (a == QLatin1String("--share-readonly")) {
            // Folder pickers: a share the peer may only read.
            options.readOnlyShares << value;
            ++i;
        } else if (a == QLatin1String("--answer-offer")) {
            options.offerAnswer = value;
            ++i;
        } else if (a == QLatin1String("--answer-conflict")) {
            options.conflictAnswer = value;
            ++i;
        } else if (a == QLatin1String("--count-log")) {
            options.countLog = true;
        } else if (a == QLatin1String("--write-diagnostics")) {
            options.writeDiagnostics = true;
        } else if (a == QLatin1String("--stranger-summary-ms")) {
            options.strangerSummaryMs = value.toInt();
            ++i;
        }
    }
    if (options.service) {
        PeerRegistry::instance()->load();
        applyBrowseControls(arguments, &app);
        ServicePeer servicePeer(options);
        if (!servicePeer.start())
            return 3;
        const int code = app.exec();
        LanTransferManager::instance()->shutdown();
        return code;
    }
    PeerRegistry::instance()->load();
    Peer peer(options);
    if (!peer.start())
        return 3;
    return app.exec();
}

} // namespace LanTestPeer
