#include "TestSupport.h"

#include "LanTestFlood.h"
#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestSetup.h"
#include "LanTestTree.h"
#include "LanTestWire.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanSessionCrypto.h"
#include "lan/protocol/PairingManager.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSecurityLog.h"
#include "lan/service/LanClaimLineBudget.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kStrangerFloodWait = 60000;
// The stranger deadline of the cases that test the bounds: longer than
// any of them takes.
constexpr int kStrangerBoundsDeadlineMs = 10 * 60 * 1000;

// A stranger's connection from `address`: once connected it announces a
// Hello at the pre-authentication cap and sends all but its end, or, with
// `hello`, sends that whole greeting.
struct LanStrangerFloodClient
{
    QTcpSocket socket;
    bool closed = false;
    bool answered = false;

    // `hello` is a greeting's payload; `frames`, whole frames sent as they are.
    LanStrangerFloodClient(const QString &address, quint16 port, const QByteArray &hello = QByteArray(),
                           const QByteArray &frames = QByteArray())
    {
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [this, hello, frames] {
            if (!frames.isEmpty()) {
                socket.write(frames);
                return;
            }
            if (!hello.isEmpty()) {
                socket.write(LanTestWire::plainFrame(LanProtocol::Hello, hello));
                return;
            }
            socket.write(LanTestWire::header(LanProtocol::Hello, 0, quint32(LanConnection::PreAuthMaxPayloadBytes)));
            socket.write("{\"deviceId\":\"silent\",\"pad\":\"" + QByteArray(1024, 'p'));
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            answered = true;
            socket.readAll();
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [this] { closed = true; });
        socket.bind(QHostAddress(address), 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
};

QByteArray lanStrangerFloodHello(const QString &deviceId)
{
    return LanTestWire::jsonBytes(QJsonObject { { QStringLiteral("deviceId"), deviceId },
                                                { QStringLiteral("deviceName"), QStringLiteral("stranger") },
                                                { QStringLiteral("protocolVersion"), int(LanProtocol::ProtocolVersion) } });
}

// A client from `address` that claims `deviceId` and, when asked, proves
// the secret this test holds for it, frame by frame.
struct LanStrangerFloodProver
{
    QTcpSocket socket;
    LanTestWire::RawPeer peer { &socket };
    bool closed = false;

    LanStrangerFloodProver(const QString &address, quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        socket.bind(QHostAddress(address), 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool greet(const QString &deviceId)
    {
        if (!socket.waitForConnected(kStrangerFloodWait))
            return false;
        peer.sendPlain(LanProtocol::Hello, QJsonObject { { QStringLiteral("deviceId"), deviceId },
                                                         { QStringLiteral("deviceName"), QStringLiteral("paired") },
                                                         { QStringLiteral("protocolVersion"),
                                                           int(LanProtocol::ProtocolVersion) } });
        return peer.waitForFrames(1, kStrangerFloodWait) && LanTestWire::frameType(peer.frames.at(0)) == LanProtocol::HelloAck;
    }
    // AuthRequest, the host's proof checked, the client's proof sent; true
    // once the host's next frame comes sealed (its AuthOk).
    bool prove(const QString &deviceId, const QByteArray &secret, QString *why)
    {
        const int before = int(peer.frames.size());
        const QByteArray clientNonce = LanCrypto::randomBytes(LanSessionCrypto::NonceSize);
        peer.sendPlain(LanProtocol::AuthRequest,
                       QJsonObject { { QStringLiteral("deviceId"), deviceId },
                                     { QStringLiteral("nonce"), QString::fromLatin1(clientNonce.toBase64()) } });
        if (!peer.waitForFrames(before + 1, kStrangerFloodWait)) {
            *why = QStringLiteral("no answer to the AuthRequest");
            return false;
        }
        quint16 type = 0;
        const QJsonObject answer = peer.json(before, &type);
        if (type != LanProtocol::AuthResponse) {
            *why = QStringLiteral("answer type %1 %2").arg(type).arg(QString::fromUtf8(QJsonDocument(answer).toJson()));
            return false;
        }
        const QByteArray serverNonce = QByteArray::fromBase64(answer.value(QStringLiteral("nonce")).toString().toLatin1());
        const QByteArray mac = QByteArray::fromBase64(answer.value(QStringLiteral("mac")).toString().toLatin1());
        if (!LanSessionCrypto::proofMatches(LanSessionCrypto::serverProof(secret, clientNonce, serverNonce), mac)) {
            *why = QStringLiteral("the host's proof is wrong");
            return false;
        }
        peer.sendPlain(LanProtocol::AuthResponse,
                       QJsonObject { { QStringLiteral("mac"), QString::fromLatin1(LanSessionCrypto::clientProof(
                                                                   secret, clientNonce, serverNonce)
                                                                   .toBase64()) } });
        if (!peer.waitForFrames(before + 2, kStrangerFloodWait)) {
            *why = QStringLiteral("no answer to the proof");
            return false;
        }
        if (!(LanTestWire::frameFlags(peer.frames.at(before + 1)) & 0x1)) {
            *why = QStringLiteral("plain answer %1").arg(QString::fromUtf8(QJsonDocument(peer.json(before + 1)).toJson()));
            return false;
        }
        return true;
    }
};

// The worker listening on 127.0.0.1: its port, 0 when it cannot listen.
quint16 lanStrangerFloodListen(LanNetworkWorker &worker)
{
    const LanSettings::RuntimeOverrides saved = LanSettings::runtimeOverrides();
    LanSettings::RuntimeOverrides overrides = saved;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
    QSignalSpy state(&worker, &LanNetworkWorker::serverStateChanged);
    worker.startServer(0);
    LanSettings::setRuntimeOverrides(saved);
    return state.size() == 1 ? state.at(0).at(1).value<quint16>() : 0;
}

// Rows for the kinds of strangers that finish their greeting.
void lanStrangerFloodGreetingRows()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("complete Hellos with made-up ids") << int(LanTestFlood::Kind::RandomIdHello);
    QTest::newRow("Hellos and AuthRequests for made-up ids") << int(LanTestFlood::Kind::RandomIdAuth);
    QTest::newRow("the paired PC's id claimed, silent") << int(LanTestFlood::Kind::ClaimedIdSilent);
    QTest::newRow("the paired PC's id claimed, with a wrong proof") << int(LanTestFlood::Kind::ClaimedIdWrongProof);
}

// security.log and its rotated files: their sizes together, and whether
// any of them holds `text`.
qint64 lanStrangerFloodSecurityBytes(const QByteArray &text = QByteArray(), bool *found = nullptr)
{
    qint64 bytes = 0;
    if (found)
        *found = false;
    const QString path = LanSecurityLog::filePath();
    for (const QString &file : { path, path + QStringLiteral(".1"), path + QStringLiteral(".2") }) {
        QFile log(file);
        if (!log.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = log.readAll();
        bytes += content.size();
        if (found && !text.isEmpty() && content.contains(text))
            *found = true;
    }
    return bytes;
}

int lanStrangerFloodClosed(const std::vector<std::unique_ptr<LanStrangerFloodClient>> &clients)
{
    return int(std::count_if(clients.begin(), clients.end(), [](const auto &c) { return c->closed; }));
}

// The stranger deadline the trickle cases run with, and how far apart a
// trickling stranger sends its bytes, one at a time.
constexpr int kStrangerTrickleDeadlineMs = 3000;
constexpr int kStrangerTrickleMs = 100;

// What a trickling stranger has said before it starts dribbling.
enum class LanStrangerTrickle {
    Hello,         // nothing: the Hello itself is dribbled
    AfterHello,    // a complete Hello, then the bytes of the next frame
    Proof,         // a Hello claiming the paired id and an AuthRequest, then the proof
    PairingPrompt, // a pairing up to its prompt, which nobody answers
};

// A stranger from `address` that, once it has said its opening frames,
// sends one byte of a frame that never completes every kStrangerTrickleMs,
// the whole time until the host closes the connection.
struct LanStrangerTrickler
{
    QTcpSocket socket;
    LanTestWire::RawPeer peer { &socket };
    QTimer timer;
    QElapsedTimer sinceConnected; // started no later than the host's accept
    QByteArray drip;
    qsizetype dripped = 0;
    qint64 lastByteMs = -1;
    qint64 closedMs = -1;
    int seen = 0; // the host's frames looked at

    bool open(const QString &address, quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { noteClosed(); });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [this] { noteClosed(); });
        QObject::connect(&timer, &QTimer::timeout, &socket, [this] {
            if (dripped >= drip.size() || socket.state() != QAbstractSocket::ConnectedState)
                return;
            socket.write(drip.mid(dripped++, 1));
            socket.flush();
            lastByteMs = sinceConnected.elapsed();
        });
        socket.bind(QHostAddress(address), 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(kStrangerFloodWait))
            return false;
        // The host takes the connection in only once this thread's loop
        // turns again: its deadline starts after this.
        sinceConnected.start();
        return true;
    }
    void noteClosed()
    {
        if (closedMs < 0)
            closedMs = sinceConnected.elapsed();
        timer.stop();
    }
    // Waits for the host's next frame and true when it is of `type`
    // (heartbeats passed over).
    bool await(quint16 type)
    {
        for (;;) {
            if (!peer.waitForFrames(seen + 1, kStrangerFloodWait))
                return false;
            quint16 got = 0;
            peer.json(seen++, &got);
            if (got == type)
                return true;
            if (got != LanProtocol::Heartbeat)
                return false;
        }
    }
    // Dribbles a frame of `type` announcing the pre-authentication cap,
    // its payload starting with `start`: it would take the trickle far
    // longer than any test runs to finish it.
    void startDripping(quint16 type, const QByteArray &start)
    {
        const qsizetype length = LanConnection::PreAuthMaxPayloadBytes;
        drip = LanTestWire::header(type, 0, quint32(length)) + start + QByteArray(length - start.size(), 'p');
        timer.start(kStrangerTrickleMs);
    }
};

// Says what a stranger of `kind` says before it trickles, and starts the
// trickle; `pairedId` is the id this PC holds a secret for.
bool lanStrangerTrickleStart(LanStrangerTrickler *stranger, LanStrangerTrickle kind, const QString &pairedId,
                             QString *why)
{
    const QString id = kind == LanStrangerTrickle::Proof
        ? pairedId
        : QStringLiteral("trickle-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    if (kind == LanStrangerTrickle::Hello) {
        stranger->startDripping(LanProtocol::Hello, "{\"deviceId\":\"" + id.toLatin1() + "\",\"pad\":\"");
        return true;
    }
    stranger->socket.write(LanTestWire::plainFrame(LanProtocol::Hello, lanStrangerFloodHello(id)));
    if (!stranger->await(LanProtocol::HelloAck)) {
        *why = QStringLiteral("no HelloAck");
        return false;
    }
    if (kind == LanStrangerTrickle::AfterHello) {
        stranger->startDripping(LanProtocol::AuthRequest, "{\"deviceId\":\"" + id.toLatin1() + "\",\"pad\":\"");
        return true;
    }
    if (kind == LanStrangerTrickle::Proof) {
        stranger->peer.sendPlain(LanProtocol::AuthRequest,
                                 QJsonObject { { QStringLiteral("deviceId"), id },
                                               { QStringLiteral("nonce"),
                                                 QString::fromLatin1(LanCrypto::randomBytes(32).toBase64()) } });
        // The host has sent its own proof and waits for the client's.
        if (!stranger->await(LanProtocol::AuthResponse)) {
            *why = QStringLiteral("no AuthResponse");
            return false;
        }
        stranger->startDripping(LanProtocol::AuthResponse, "{\"mac\":\"");
        return true;
    }
    QByteArray privateKey;
    QByteArray publicKey;
    const QByteArray nonce = LanCrypto::randomBytes(LanSessionCrypto::NonceSize);
    LanCrypto::x25519Generate(&privateKey, &publicKey);
    stranger->peer.sendPlain(
        LanProtocol::PairRequest,
        QJsonObject { { QStringLiteral("pub"), QString::fromLatin1(publicKey.toBase64()) },
                      { QStringLiteral("commit"),
                        QString::fromLatin1(LanSessionCrypto::pairCommitment(publicKey, nonce).toBase64()) } });
    if (!stranger->await(LanProtocol::PairResponse)) {
        *why = QStringLiteral("no challenge");
        return false;
    }
    stranger->peer.sendPlain(LanProtocol::PairRequest,
                             QJsonObject { { QStringLiteral("stage"), QStringLiteral("reveal") },
                                           { QStringLiteral("nonce"), QString::fromLatin1(nonce.toBase64()) } });
    stranger->startDripping(LanProtocol::PairConfirm, "{\"accepted\":true,\"pad\":\"");
    return true;
}

} // namespace

// Strangers on the network cannot lock out a paired PC nor flood the logs:
// when the bound of connections that proved nothing is reached, the one
// that has shown the least goes, so a flood of connections that never
// finish their greeting only pushes out its own; and what ends without
// proving anything is summed up, not logged line by line.
class TestLanStrangerFlood : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void greetedConnectionOutlastsSilentStrangers_data();
    void greetedConnectionOutlastsSilentStrangers();
    void provenAddressOutlastsGreetingStrangers_data();
    void provenAddressOutlastsGreetingStrangers();
    void pairedPeerWorksThroughFlood_data();
    void pairedPeerWorksThroughFlood();
    void strangerDeadlineRunsFromAccept_data();
    void strangerDeadlineRunsFromAccept();
    void claimFloodKeepsEarlierLines();

private:
    std::unique_ptr<LanTestPeerProcess::ServicePeer> m_peer;
    QString m_inbox;
    QString m_hostDir;
};

void TestLanStrangerFlood::initTestCase()
{
    lanTestFreshState(QStringLiteral("lanstrangerflood"));
    LanClock::useSystemTime();
    LanSecretStore::clearSessionSecrets();
    m_inbox = lanTestFreshDir("lanstrangerflood", "inbox");
    const QString shared = lanTestFreshDir("lanstrangerflood", "shared");
    QVERIFY(lanTestWriteFile(shared + QStringLiteral("/note.txt"), "shared"));
    QDir().mkpath(m_inbox);
    m_peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
    m_hostDir = lanTestFreshDir("lanstrangerflood", "host");
    QVERIFY(m_peer->start(QStringLiteral("tst_lanstrangerflood"), m_hostDir,
                          { QStringLiteral("--count-log"), QStringLiteral("--stranger-summary-ms"), QStringLiteral("500"),
                            QStringLiteral("--share"), QStringLiteral("Shared:%1").arg(shared),
                            QStringLiteral("--answer-offer"), QStringLiteral("accept:overwrite:%1").arg(m_inbox) }));
    QVERIFY(lanTestPairManager(m_peer->port, kStrangerFloodWait));
}

void TestLanStrangerFlood::cleanupTestCase()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    m_peer.reset();
}

void TestLanStrangerFlood::greetedConnectionOutlastsSilentStrangers_data()
{
    QTest::addColumn<bool>("sameAddress");
    QTest::newRow("strangers from many addresses") << false;
    QTest::newRow("strangers from the greeted connection's address") << true;
}

// A connection that greeted stays while three times the bound of silent
// strangers arrive after it; the bounds still hold.
void TestLanStrangerFlood::greetedConnectionOutlastsSilentStrangers()
{
    QFETCH(bool, sameAddress);
    // The bounds are under test here, not the deadline: however slow the
    // machine, the greeted connection's deadline does not end it first.
    LanNetworkWorker::setStrangerDeadlineMsForTesting(kStrangerBoundsDeadlineMs);
    const auto restoreDeadline = qScopeGuard([] { LanNetworkWorker::setStrangerDeadlineMsForTesting(0); });
    LanNetworkWorker worker;
    const quint16 port = lanStrangerFloodListen(worker);
    QVERIFY(port != 0);

    LanStrangerFloodClient greeted(QStringLiteral("127.0.0.2"), port, lanStrangerFloodHello(QStringLiteral("greeted-one")));
    QTRY_VERIFY_WITH_TIMEOUT(greeted.answered, kStrangerFloodWait); // its HelloAck

    const int bound = sameAddress ? LanNetworkWorker::MaxUnauthenticatedPerAddress
                                  : LanNetworkWorker::MaxUnauthenticatedConnections;
    const int strangers = 3 * bound;
    std::vector<std::unique_ptr<LanStrangerFloodClient>> silent;
    for (int i = 0; i < strangers; ++i) {
        const QString address = sameAddress ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.%1").arg(10 + i);
        silent.push_back(std::make_unique<LanStrangerFloodClient>(address, port));
        // A few at a time, so each arrives while the ones before it hold
        // their places.
        if (i % 8 == 7)
            QTRY_VERIFY_WITH_TIMEOUT(worker.sessionCount() >= 1 + i + 1 - lanStrangerFloodClosed(silent),
                                     kStrangerFloodWait);
    }
    // All but bound - 1 of them (the greeted connection holds one place)
    // are pushed out again.
    QTRY_VERIFY_WITH_TIMEOUT(lanStrangerFloodClosed(silent) >= strangers - (bound - 1), kStrangerFloodWait);
    QVERIFY(!greeted.closed);
    QCOMPARE(greeted.socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(worker.unauthenticatedCount() <= bound);
    // The oldest silent ones went first.
    QVERIFY(silent.front()->closed);
    QVERIFY(!silent.back()->closed);

    worker.cancelAll();
    worker.stopServer();
    silent.clear();
    greeted.socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kStrangerFloodWait);
}

void TestLanStrangerFlood::provenAddressOutlastsGreetingStrangers_data()
{
    lanStrangerFloodGreetingRows();
}

// A paired PC's address, once it proved its secret there, outranks
// strangers that greet fully, claim made-up ids or the PC's own: its next
// connection keeps its place through three times the bound of them, then
// proves its secret although strangers failed with its id elsewhere. The
// strangers leave no window behind for made-up ids, nothing for the user's
// log, and in security.log only their claims on the paired id and counts.
void TestLanStrangerFlood::provenAddressOutlastsGreetingStrangers()
{
    QFETCH(int, kind);
    const auto floodKind = LanTestFlood::Kind(kind);
    const QString pairedId = QStringLiteral("paired-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QByteArray secret = LanCrypto::randomBytes(32);
    QVERIFY(LanSecretStore::saveSecret(pairedId, secret, false));
    LanNetworkWorker::setStrangerSummaryIntervalMsForTesting(200);
    LanNetworkWorker::setStrangerDeadlineMsForTesting(kStrangerBoundsDeadlineMs);
    const auto restoreDeadline = qScopeGuard([] { LanNetworkWorker::setStrangerDeadlineMsForTesting(0); });

    LanNetworkWorker worker;
    QSignalSpy userEvents(&worker, &LanNetworkWorker::securityEvent);
    QSignalSpy securityLines(&worker, &LanNetworkWorker::securityLogLine);
    const quint16 port = lanStrangerFloodListen(worker);
    QVERIFY(port != 0);
    const QString pairedAddress = QStringLiteral("127.0.0.2");

    // The paired PC proves itself once from its address.
    QString why;
    {
        LanStrangerFloodProver first(pairedAddress, port);
        QVERIFY(first.greet(pairedId));
        QVERIFY2(first.prove(pairedId, secret, &why), qPrintable(why));
        first.socket.abort();
        QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kStrangerFloodWait);
    }
    const int authWindowsBefore = PairingManager::instance()->authWindowCount();

    LanStrangerFloodProver paired(pairedAddress, port);
    QVERIFY(paired.greet(pairedId));

    const int bound = LanNetworkWorker::MaxUnauthenticatedConnections;
    const int strangers = 3 * bound;
    const QString strangerId = floodKind == LanTestFlood::Kind::ClaimedIdSilent
            || floodKind == LanTestFlood::Kind::ClaimedIdWrongProof
        ? pairedId
        : QString();
    std::vector<std::unique_ptr<LanStrangerFloodClient>> greeting;
    for (int i = 0; i < strangers; ++i) {
        const QString id = strangerId.isEmpty() ? QStringLiteral("made-up-%1").arg(i) : strangerId;
        greeting.push_back(std::make_unique<LanStrangerFloodClient>(QStringLiteral("127.0.0.%1").arg(10 + i % 64), port,
                                                                     QByteArray(), LanTestFlood::greetingFlood(floodKind, id)));
        // A few at a time, each answered before the next ones come.
        if (i % 8 == 7)
            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(greeting.begin(), greeting.end(),
                                                 [](const auto &c) { return c->answered || c->closed; }),
                                     kStrangerFloodWait);
    }
    QTRY_VERIFY_WITH_TIMEOUT(lanStrangerFloodClosed(greeting) >= strangers - bound, kStrangerFloodWait);
    QVERIFY(!paired.closed);
    QVERIFY(worker.unauthenticatedCount() <= bound);
    QVERIFY2(paired.prove(pairedId, secret, &why), qPrintable(why));

    if (strangerId.isEmpty())
        QCOMPARE(PairingManager::instance()->authWindowCount(), authWindowsBefore);
    // The interval's count of what strangers did, no line each.
    if (floodKind == LanTestFlood::Kind::RandomIdAuth)
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(securityLines.cbegin(), securityLines.cend(),
                                             [](const QList<QVariant> &args) {
                                                 return args.at(0).toString() == QLatin1String("Strangers")
                                                     && args.at(1).toString().contains(QLatin1String("Auth failed:"));
                                             }),
                                 kStrangerFloodWait);
    int failedClaims = 0;
    for (const QList<QVariant> &args : std::as_const(securityLines)) {
        if (args.at(0).toString() == QLatin1String("Auth failed")) {
            ++failedClaims;
            QVERIFY2(args.at(1).toString().contains(QStringLiteral("id=%1 address=127.0.0.").arg(pairedId)),
                     qPrintable(args.at(1).toString()));
        }
    }
    if (floodKind == LanTestFlood::Kind::ClaimedIdWrongProof)
        QVERIFY(failedClaims > 0);
    else
        QCOMPARE(failedClaims, 0);
    // No stranger reaches the user's log; the paired PC's proof is no event.
    QCOMPARE(userEvents.size(), 0);

    worker.cancelAll();
    worker.stopServer();
    greeting.clear();
    paired.socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kStrangerFloodWait);
    LanNetworkWorker::setStrangerSummaryIntervalMsForTesting(0);
    LanSecretStore::removeSecret(pairedId);
}

void TestLanStrangerFlood::pairedPeerWorksThroughFlood_data()
{
    lanStrangerFloodGreetingRows();
    QTest::newRow("unfinished greetings") << int(LanTestFlood::Kind::UnfinishedHello);
}

// While strangers from many addresses reconnect, whatever they say, the
// paired PC tests its connection, lists the shares and pushes a file over
// new connections, every time successfully; the host's user log gets no
// line per stranger, its diagnostics and security.log only summaries (and
// a line per claim on the paired PC's id, which are limited per address),
// and its standard error stays quiet.
void TestLanStrangerFlood::pairedPeerWorksThroughFlood()
{
    QFETCH(int, kind);
    const auto floodKind = LanTestFlood::Kind(kind);
    const QString source = lanTestFreshDir("lanstrangerflood", "source");
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/payload.bin"), QByteArray(512 * 1024, 'x')));
    QList<TransferItem> items;
    QString error;
    QVERIFY2(LanItemEnumerator::enumerate({ source + QStringLiteral("/payload.bin") }, nullptr, &items, &error),
             qPrintable(error));

    LanTransferManager *manager = LanTransferManager::instance();
    const QString peerId = m_peer->deviceId;
    const auto testConnection = [manager, &peerId] {
        QSignalSpy tested(manager, &LanTransferManager::connectionTestFinished);
        manager->testConnection(peerId);
        QTRY_VERIFY_WITH_TIMEOUT(!tested.isEmpty(), kStrangerFloodWait);
        QVERIFY2(tested.at(0).at(1).toBool(), qPrintable(tested.at(0).at(2).toString()));
    };
    // The paired PC at work before the strangers come.
    testConnection();
    if (QTest::currentTestFailed())
        return;

    const auto lastCounts = [this] {
        m_peer->read();
        for (auto it = m_peer->lines.crbegin(); it != m_peer->lines.crend(); ++it)
            if (it->value(QStringLiteral("event")).toString() == QLatin1String("logCounts"))
                return *it;
        return QJsonObject();
    };
    const auto countOf = [&lastCounts](const char *key) { return qint64(lastCounts().value(QLatin1String(key)).toDouble()); };
    const auto summaries = [this] {
        m_peer->read();
        return int(std::count_if(m_peer->lines.cbegin(), m_peer->lines.cend(), [](const QJsonObject &o) {
            return o.value(QStringLiteral("event")).toString() == QLatin1String("strangerSummary");
        }));
    };
    // The peer prints its counts twice a second once they changed: the
    // figures before the flood are those of the connection test above.
    QTRY_VERIFY_WITH_TIMEOUT(countOf("user") > 0 || countOf("diagnostic") > 0, kStrangerFloodWait);
    const qint64 userBefore = countOf("user");
    const qint64 diagnosticBefore = countOf("diagnostic");
    const int summariesBefore = summaries();
    const QString securityLog = m_hostDir + QStringLiteral("/Pelmora/network/security.log");
    const auto securityLines = [&securityLog] {
        QFile file(securityLog);
        return file.open(QIODevice::ReadOnly) ? qint64(file.readAll().count('\n')) : qint64(0);
    };
    const qint64 securityBefore = securityLines();
    m_peer->process.readAllStandardError();

    LanTestFlood::Config config;
    config.kind = floodKind;
    config.claimedId = LanSettings::deviceId();
    config.port = m_peer->port;
    config.addresses = 24;
    config.reconnectsPerSecond = 10;
    // Bounds that outlast the paired PC's work on a slow machine; the
    // flood is stopped as soon as the checks below have what they need.
    config.durationMs = 30000;
    config.maxConnections = 4000;
    LanTestFlood::Runner flood;
    flood.start(config);
    QTRY_VERIFY_WITH_TIMEOUT(flood.counts().connected.load() >= 100, kStrangerFloodWait);

    for (int round = 0; round < 2; ++round) {
        testConnection();
        if (QTest::currentTestFailed())
            return;

        QSignalSpy listed(manager, &LanTransferManager::shareListReceived);
        QObject holder;
        manager->openBrowseSession(peerId, &holder);
        const QString requestId = QStringLiteral("flood-%1-%2").arg(kind).arg(round);
        manager->requestShareList(peerId, requestId);
        QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), kStrangerFloodWait);
        const LanShareListResult shares = listed.at(0).at(0).value<LanShareListResult>();
        QCOMPARE(shares.requestId, requestId);
        QVERIFY2(shares.ok, qPrintable(shares.errorMessage));

        QSignalSpy pushed(manager, &LanTransferManager::transferFinished);
        TransferRequest request;
        request.items = items;
        request.targetDeviceId = peerId;
        QVERIFY(manager->submitTransferRequest(request, peerId));
        QTRY_VERIFY_WITH_TIMEOUT(!pushed.isEmpty(), kStrangerFloodWait);
        QVERIFY2(pushed.at(0).at(0).toBool(), qPrintable(pushed.at(0).at(2).toString()));
    }
    QVERIFY2(!flood.isFinished(), "the flood ended before the paired PC's work: it proved nothing");
    // Enough strangers that a line each would stand out.
    QTRY_VERIFY_WITH_TIMEOUT(flood.counts().connected.load() >= 600 || flood.isFinished(), kStrangerFloodWait);
    flood.stop();
    const qint64 strangers = flood.counts().connected.load();
    QVERIFY2(strangers >= 300, qPrintable(QStringLiteral("only %1 strangers").arg(strangers)));

    // Summed up, not written line by line: the summary of the last
    // interval comes, and the counts printed after it are final.
    QTRY_VERIFY_WITH_TIMEOUT(summaries() > summariesBefore, kStrangerFloodWait);
    const int summariesAfter = summaries();
    QTRY_VERIFY_WITH_TIMEOUT(summaries() > summariesAfter, kStrangerFloodWait);
    // The counts the peer prints after that summary line include it.
    const auto countsAfterLastSummary = [this] {
        m_peer->read();
        for (auto it = m_peer->lines.crbegin(); it != m_peer->lines.crend(); ++it) {
            const QString event = it->value(QStringLiteral("event")).toString();
            if (event == QLatin1String("strangerSummary"))
                return false;
            if (event == QLatin1String("logCounts"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(countsAfterLastSummary(), kStrangerFloodWait);
    const qint64 userLines = countOf("user") - userBefore;
    const qint64 diagnosticLines = countOf("diagnostic") - diagnosticBefore;
    const qint64 securityAdded = securityLines() - securityBefore;
    const QByteArray standardError = m_peer->process.readAllStandardError();
    qInfo("%s: %lld strangers: %lld user log lines, %lld diagnostic lines, %lld security.log lines, %lld bytes on "
          "standard error",
          LanTestFlood::kindName(floodKind), strangers, userLines, diagnosticLines, securityAdded,
          qint64(standardError.size()));
    // The paired PC's own sessions may leave a few lines each; strangers none.
    QVERIFY2(userLines <= 12, qPrintable(QStringLiteral("%1 user log lines").arg(userLines)));
    QVERIFY2(diagnosticLines < strangers / 4, qPrintable(QStringLiteral("%1 diagnostic lines").arg(diagnosticLines)));
    // Claims on the paired PC's id are limited per address (five failures a
    // minute), so at most a few lines per stranger address; the rest counts.
    QVERIFY2(securityAdded <= 8 * config.addresses + 40,
             qPrintable(QStringLiteral("%1 security.log lines").arg(securityAdded)));
    QVERIFY2(standardError.size() < strangers * 100,
             qPrintable(QStringLiteral("%1 bytes on standard error").arg(standardError.size())));
}

void TestLanStrangerFlood::strangerDeadlineRunsFromAccept_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason"); // the summary's reason; empty: kept
    QTest::newRow("a Hello dribbled") << int(LanStrangerTrickle::Hello) << QStringLiteral("hello-deadline");
    QTest::newRow("a complete Hello, then bytes dribbled")
        << int(LanStrangerTrickle::AfterHello) << QStringLiteral("proof-deadline");
    QTest::newRow("an AuthRequest for the paired id, then the proof dribbled")
        << int(LanStrangerTrickle::Proof) << QStringLiteral("proof-deadline");
    QTest::newRow("a pairing waiting on its user's answer") << int(LanStrangerTrickle::PairingPrompt) << QString();
}

// A stranger that trickles its bytes is closed by the deadline counted
// from its accept, however short the gaps between its bytes: the link is
// busy up to its close. Its end is counted in the strangers' summary and
// reaches nothing of the user's. A pairing whose prompt waits for the
// user is not cut (a trickling stranger accepted after it is, by the same
// sweep that would have cut it). Meanwhile the paired PC proves its
// secret over new connections, every time.
void TestLanStrangerFlood::strangerDeadlineRunsFromAccept()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const auto trickle = LanStrangerTrickle(kind);
    const QString pairedId = QStringLiteral("paired-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QByteArray secret = LanCrypto::randomBytes(32);
    QVERIFY(LanSecretStore::saveSecret(pairedId, secret, false));
    LanNetworkWorker::setStrangerDeadlineMsForTesting(kStrangerTrickleDeadlineMs);
    LanNetworkWorker::setStrangerSummaryIntervalMsForTesting(200);
    PairingManager::instance()->resetPeerPromptPauseForTesting();
    const QString strangerAddress = QStringLiteral("127.0.0.%1").arg(40 + kind);
    const auto restore = qScopeGuard([&] {
        LanNetworkWorker::setStrangerDeadlineMsForTesting(0);
        LanNetworkWorker::setStrangerSummaryIntervalMsForTesting(0);
        LanSecretStore::removeSecret(pairedId);
        // What an abandoned pairing left for its address ends here.
        PairingManager::instance()->recordPairSuccess(QStringLiteral("addr:") + strangerAddress);
        PairingManager::instance()->resetPeerPromptPauseForTesting();
    });

    LanNetworkWorker worker;
    QSignalSpy userEvents(&worker, &LanNetworkWorker::securityEvent);
    QSignalSpy diagnostics(&worker, &LanNetworkWorker::logLine);
    QSignalSpy prompts(&worker, &LanNetworkWorker::pairingPrompt);
    QSignalSpy promptsEnded(&worker, &LanNetworkWorker::pairingPromptEnded);
    const quint16 port = lanStrangerFloodListen(worker);
    QVERIFY(port != 0);

    LanStrangerTrickler stranger;
    QVERIFY(stranger.open(strangerAddress, port));
    QString why;
    QVERIFY2(lanStrangerTrickleStart(&stranger, trickle, pairedId, &why), qPrintable(why));
    // A pairing is cut or not only once its prompt is up; the deadline's
    // sweep is watched through a trickling stranger accepted after it.
    std::unique_ptr<LanStrangerTrickler> later;
    LanStrangerTrickler *watched = &stranger;
    if (reason.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 1, kStrangerFloodWait);
        later = std::make_unique<LanStrangerTrickler>();
        QVERIFY(later->open(QStringLiteral("127.0.0.%1").arg(50 + kind), port));
        QVERIFY2(lanStrangerTrickleStart(later.get(), LanStrangerTrickle::Hello, pairedId, &why), qPrintable(why));
        watched = later.get();
    }

    // The paired PC at work over new connections until the watched
    // stranger is closed (or the wait is over).
    int served = 0;
    QElapsedTimer waited;
    waited.start();
    while (watched->closedMs < 0 && waited.elapsed() < kStrangerFloodWait) {
        LanStrangerFloodProver paired(QStringLiteral("127.0.0.2"), port);
        QVERIFY(paired.greet(pairedId));
        QVERIFY2(paired.prove(pairedId, secret, &why), qPrintable(why));
        ++served;
        paired.socket.abort();
    }
    QVERIFY2(watched->closedMs >= 0, "a trickling stranger was kept past the deadline");
    qInfo("closed %lld ms after its accept, %lld bytes dribbled, the last %lld ms before; the paired PC proved "
          "itself %d times meanwhile",
          watched->closedMs, static_cast<long long>(watched->dripped), watched->closedMs - watched->lastByteMs, served);
    QVERIFY(served > 0);
    // Closed at the deadline from its accept, not before, while its bytes
    // still came: far less than a deadline after its last one.
    QVERIFY2(watched->closedMs >= kStrangerTrickleDeadlineMs - 50,
             qPrintable(QStringLiteral("closed %1 ms after its accept").arg(watched->closedMs)));
    QVERIFY2(watched->lastByteMs >= 0 && watched->closedMs - watched->lastByteMs < kStrangerTrickleDeadlineMs / 2,
             qPrintable(QStringLiteral("closed %1 ms after its accept, its last byte at %2 ms")
                            .arg(watched->closedMs)
                            .arg(watched->lastByteMs)));

    if (reason.isEmpty()) {
        // The pairing's deadline passed before the later stranger's.
        QCOMPARE(stranger.closedMs, qint64(-1));
        QCOMPARE(stranger.socket.state(), QAbstractSocket::ConnectedState);
        QVERIFY(stranger.sinceConnected.elapsed() > kStrangerTrickleDeadlineMs);
        QCOMPARE(promptsEnded.size(), 0);
        worker.completePairing(prompts.at(0).at(0).value<LanPairingPrompt>().connectionId, false, false);
        QTRY_VERIFY_WITH_TIMEOUT(stranger.closedMs >= 0, kStrangerFloodWait);
        reason = QStringLiteral("hello-deadline");
    }
    // Counted in the strangers' summary, nowhere for the user.
    const auto summarised = [&diagnostics, &reason] {
        return std::any_of(diagnostics.cbegin(), diagnostics.cend(), [&reason](const QList<QVariant> &args) {
            const QString line = args.at(0).toString();
            return line.startsWith(QLatin1String("[LAN] strangers ")) && line.contains(reason + QStringLiteral(":1"));
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(summarised(), kStrangerFloodWait);
    if (trickle != LanStrangerTrickle::PairingPrompt)
        QCOMPARE(userEvents.size(), 0);

    worker.cancelAll();
    worker.stopServer();
    stranger.socket.abort();
    if (later)
        later->socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kStrangerFloodWait);
}

// Wrong proofs under the paired PC's id from a thousand addresses, over
// many summary intervals (shortened here): each interval writes at most a
// few lines of its own per claim and one summary that says who was claimed
// how often from how many addresses, so security.log grows by a bounded
// amount per interval and the line written before the flood is still in it
// or its rotated files afterwards. The flood goes on until enough wrong
// proofs were answered beyond the budget, however slowly a busy machine
// answers them: each stranger's connection waits long for its answer, and
// they come no faster than a starved worker still takes them in.
void TestLanStrangerFlood::claimFloodKeepsEarlierLines()
{
    const QString pairedId = QStringLiteral("paired-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QVERIFY(LanSecretStore::saveSecret(pairedId, LanCrypto::randomBytes(32), false));
    constexpr int intervalMs = 200;
    // Wrong proofs counted beyond the budget before the flood may stop, and
    // how long it may take to get there.
    constexpr qint64 countedWanted = 300;
    constexpr int floodLimitMs = 180000;
    LanNetworkWorker::setStrangerSummaryIntervalMsForTesting(intervalMs);
    const auto restore = qScopeGuard([&pairedId] {
        LanNetworkWorker::setStrangerSummaryIntervalMsForTesting(0);
        LanSecretStore::removeSecret(pairedId);
    });

    LanNetworkWorker worker;
    // Into security.log, as the LAN service passes them on.
    connect(&worker, &LanNetworkWorker::securityLogLine, &worker, &lanAppendSecurityLog);
    QSignalSpy lines(&worker, &LanNetworkWorker::securityLogLine);
    const quint16 port = lanStrangerFloodListen(worker);
    QVERIFY(port != 0);
    const QByteArray marker = "before-the-flood-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    lanAppendSecurityLog(QStringLiteral("Pair accepted"), QString::fromLatin1(marker));
    const qint64 bytesBefore = lanStrangerFloodSecurityBytes();

    LanTestFlood::Config config;
    config.kind = LanTestFlood::Kind::ClaimedIdWrongProof;
    config.claimedId = pairedId;
    config.port = port;
    config.addresses = 1000; // 127.0.0.10 to 127.0.3.248
    // A hundred connections a second, each given ten seconds for its answer.
    // An address comes back every ten seconds: only after most of a minute
    // has it used the five wrong proofs a minute that are answered.
    config.reconnectIntervalMs = 10000;
    config.durationMs = floodLimitMs;
    QElapsedTimer clock;
    clock.start();
    // An interval lasts at least its time; the server's stop ends one early.
    const auto intervals = [&clock] { return clock.elapsed() / intervalMs + 2; };
    qint64 ownLines = 0;
    qint64 counted = 0;
    int summaries = 0;
    const auto tally = [&] {
        ownLines = 0;
        counted = 0;
        summaries = 0;
        for (const QList<QVariant> &args : std::as_const(lines)) {
            const QString event = args.at(0).toString();
            if (event == QLatin1String("Auth failed")) {
                ++ownLines;
            } else if (event == QLatin1String("Strangers")) {
                ++summaries;
                counted += args.at(1).toString().section(QLatin1Char(' '), 0, 0).section(QLatin1Char('='), 1).toLongLong();
            }
        }
    };
    const auto pressed = [&] { return counted >= countedWanted && counted > 2 * ownLines; };
    LanTestFlood::Runner flood;
    flood.start(config);
    // Until it pressed beyond the budget (most wrong proofs counted, not
    // written), went past the budget's bound or reached its limit: the
    // checks below tell which.
    const auto settled = [&] {
        tally();
        return pressed() || ownLines > intervals() * LanClaimLineBudget::LinesPerInterval || flood.isFinished();
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), floodLimitMs + kStrangerFloodWait);
    flood.stop();
    // Ending the sessions and the server writes the last interval's line.
    worker.cancelAll();
    worker.stopServer();
    const qint64 intervalsPassed = intervals();
    const qint64 elapsedMs = clock.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kStrangerFloodWait);

    tally();
    for (const QList<QVariant> &args : std::as_const(lines)) {
        const QString event = args.at(0).toString();
        const QString detail = args.at(1).toString();
        if (event == QLatin1String("Auth failed"))
            QVERIFY2(detail.contains(QStringLiteral(" id=%1 address=127.0.").arg(pairedId)), qPrintable(detail));
        else if (event == QLatin1String("Strangers"))
            QVERIFY2(detail.contains(QStringLiteral(" claimed=%1:").arg(pairedId)), qPrintable(detail));
        else
            QFAIL(qPrintable(QStringLiteral("unexpected line %1 %2").arg(event, detail)));
    }
    bool markerKept = false;
    const qint64 bytesAfter = lanStrangerFloodSecurityBytes(marker, &markerKept);
    qInfo("%lld connections from %d addresses in %lld ms: %lld lines of their own, %lld counted in %d summaries, "
          "security.log +%lld bytes",
          qint64(flood.counts().connected.load()), config.addresses, elapsedMs, ownLines, counted, summaries,
          bytesAfter - bytesBefore);
    // The flood pressed beyond the budget: most wrong proofs were counted.
    QVERIFY2(pressed(), qPrintable(QStringLiteral("%1 counted, %2 lines").arg(counted).arg(ownLines)));
    QVERIFY2(ownLines <= intervalsPassed * LanClaimLineBudget::LinesPerInterval,
             qPrintable(QStringLiteral("%1 lines in %2 intervals").arg(ownLines).arg(intervalsPassed)));
    QVERIFY2(bytesAfter - bytesBefore <= intervalsPassed * LanNetworkWorker::StrangerSecurityBytesPerInterval,
             qPrintable(QStringLiteral("+%1 bytes in %2 intervals").arg(bytesAfter - bytesBefore).arg(intervalsPassed)));
    QVERIFY2(bytesAfter <= (1 + LanSecurityLog::KeptFiles) * LanSecurityLog::RotationBytes + 4096,
             qPrintable(QString::number(bytesAfter)));
    QVERIFY(markerKept);
}

static int lanStrangerFloodHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanStrangerFlood, lanStrangerFloodHelper)
#include "tst_lanstrangerflood.moc"
