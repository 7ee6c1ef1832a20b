#include "TestSupport.h"

#include "LanTestPeer.h"
#include "LanTestWire.h"

#include "lan/protocol/LanSessionCrypto.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/PairingManager.h"

#include <QUuid>

#include <QProcessEnvironment>

namespace {
// One test peer child with its own data folder; its JSON lines are collected.
class LanTrustPeerProcess
{
public:
    QString dataDir;
    QList<QJsonObject> lines;
    QProcess process;
    QString deviceId;
    quint16 port = 0;

    bool start(const QString &dir, const QStringList &arguments)
    {
        dataDir = dir;
        QDir().mkpath(dataDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELMORA_DATA_DIR"), dataDir);
        process.setProcessEnvironment(env);
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments(QStringList{QStringLiteral("tst_lantrust"), QStringLiteral("--test-helper")}
                             + arguments);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] { read(); });
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        if (!waitFor([](const QJsonObject &o) { return o.value(QStringLiteral("event")).toString() == QLatin1String("ready"); }))
            return false;
        const QJsonObject ready = first("ready");
        deviceId = ready.value(QStringLiteral("deviceId")).toString();
        port = quint16(ready.value(QStringLiteral("port")).toInt());
        return !deviceId.isEmpty() && port != 0;
    }
    ~LanTrustPeerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void read()
    {
        m_buffer += process.readAllStandardOutput();
        int at = 0;
        while ((at = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(at);
            m_buffer.remove(0, at + 1);
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!o.isEmpty())
                lines << o;
        }
    }
    bool waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QJsonObject &o : lines)
                    if (match(o))
                        return true;
                return false;
            },
            timeoutMs);
    }
    QList<QJsonObject> all(const char *name, const QString &role = QString()) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &o : lines)
            if (o.value(QStringLiteral("event")).toString() == QLatin1String(name)
                && (role.isEmpty() || o.value(QStringLiteral("role")).toString() == role))
                out << o;
        return out;
    }
    QJsonObject first(const char *name, const QString &role = QString()) const
    {
        const auto found = all(name, role);
        return found.isEmpty() ? QJsonObject() : found.first();
    }
    bool waitEvent(const char *name, const QString &role, int count = 1)
    {
        return QTest::qWaitFor([&] { return all(name, role).size() >= count; }, 20000);
    }
    bool waitExit()
    {
        return process.state() == QProcess::NotRunning || process.waitForFinished(30000);
    }
    QString networkFile(const QString &name) const { return dataDir + QStringLiteral("/Pelmora/network/") + name; }
    // The peers recorded in peers.json (ids).
    QStringList storedPeers() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(PelmoraTest::readFile(networkFile(QStringLiteral("peers.json"))));
        QJsonArray array = doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("peers")).toArray();
        QStringList ids;
        for (const auto &v : array)
            ids << v.toObject().value(QStringLiteral("deviceId")).toString();
        return ids;
    }
    bool secretFileNames(const QString &id) const
    {
        return PelmoraTest::readFile(networkFile(QStringLiteral("secrets.dpapi.json"))).contains(id.toUtf8());
    }

private:
    QByteArray m_buffer;
};

int g_lanTrustRoot = 0;
QString lanTrustDir(const char *name)
{
    return PelmoraTest::sandboxRoot() + QStringLiteral("/trust/%1-%2").arg(QLatin1String(name)).arg(++g_lanTrustRoot);
}

QByteArray lanTrustFrameJson(const QByteArray &frame)
{
    return frame.mid(LanFrameCodec::HeaderSize);
}

// A plain frame of the given type whose JSON string value under key, Base64
// decoded, has one byte changed (the first byte XOR 0x01).
QByteArray lanTrustTamper(const QByteArray &frame, const QString &key)
{
    QJsonObject body = QJsonDocument::fromJson(lanTrustFrameJson(frame)).object();
    QByteArray raw = QByteArray::fromBase64(body.value(key).toString().toLatin1());
    if (raw.isEmpty())
        return frame;
    raw[5] = char(raw[5] ^ 0x01);
    body.insert(key, QString::fromLatin1(raw.toBase64()));
    return LanTestWire::plainFrame(LanTestWire::frameType(frame), LanTestWire::jsonBytes(body));
}

QJsonObject lanTrustHello(const QString &deviceId, int protocol = 3)
{
    QJsonObject o;
    o.insert(QStringLiteral("deviceId"), deviceId);
    o.insert(QStringLiteral("deviceName"), QStringLiteral("raw"));
    o.insert(QStringLiteral("appVersion"), QStringLiteral("1.10.0"));
    if (protocol >= 0)
        o.insert(QStringLiteral("protocolVersion"), protocol);
    o.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    o.insert(QStringLiteral("listenPort"), 45820);
    return o;
}

// The frames of the raw peer from index `from` on, as (type, json).
int lanTrustFindFrame(const LanTestWire::RawPeer &peer, quint16 type, int from = 0)
{
    for (int i = from; i < peer.frames.size(); ++i)
        if (LanTestWire::frameType(peer.frames.at(i)) == type)
            return i;
    return -1;
}

// A scripted host on the other end of an in-process pairing client: it plays
// protocol 3 itself with keys of its own.
struct LanTrustRawHost
{
    QTcpServer server;
    std::unique_ptr<LanTestWire::RawPeer> peer;
    QPointer<QTcpSocket> socket;
    std::unique_ptr<LanSession> client;
    QString hostId = QStringLiteral("raw-host-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QByteArray clientPublic, commit, hostPrivate, hostPublic, hostNonce, clientNonce, transcript, secret;
    int seen = 0;

    bool open()
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        auto *clientSocket = new QTcpSocket;
        auto *connection = new LanConnection(clientSocket, LanConnection::Outgoing);
        client = std::make_unique<LanSession>(connection, LanSessionKind::OutgoingPair);
        connection->setParent(client.get());
        QObject::connect(clientSocket, &QTcpSocket::connected, client.get(), [this] { client->startOutgoingPair(); });
        clientSocket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000))
            return false;
        socket = server.nextPendingConnection();
        peer = std::make_unique<LanTestWire::RawPeer>(socket.data());
        return true;
    }
    // The next frame of the client, of the given type.
    QJsonObject next(quint16 type)
    {
        if (!QTest::qWaitFor([&] { return lanTrustFindFrame(*peer, type, seen) >= 0; }, 20000))
            return {};
        const int at = lanTrustFindFrame(*peer, type, seen);
        seen = at + 1;
        return peer->json(at);
    }
    bool toChallenge()
    {
        if (next(LanProtocol::Hello).isEmpty())
            return false;
        QJsonObject ack = lanTrustHello(hostId);
        peer->sendPlain(LanProtocol::HelloAck, ack);
        const QJsonObject request = next(LanProtocol::PairRequest);
        clientPublic = QByteArray::fromBase64(request.value(QStringLiteral("pub")).toString().toLatin1());
        commit = QByteArray::fromBase64(request.value(QStringLiteral("commit")).toString().toLatin1());
        hostNonce = LanCrypto::randomBytes(32);
        if (!LanCrypto::x25519Generate(&hostPrivate, &hostPublic))
            return false;
        peer->sendPlain(LanProtocol::PairResponse,
                        QJsonObject{{QStringLiteral("stage"), QStringLiteral("challenge")},
                                    {QStringLiteral("pub"), QString::fromLatin1(hostPublic.toBase64())},
                                    {QStringLiteral("nonce"), QString::fromLatin1(hostNonce.toBase64())}});
        const QJsonObject reveal = next(LanProtocol::PairRequest);
        clientNonce = QByteArray::fromBase64(reveal.value(QStringLiteral("nonce")).toString().toLatin1());
        if (LanSessionCrypto::pairCommitment(clientPublic, clientNonce) != commit)
            return false;
        transcript = LanSessionCrypto::pairTranscript(LanSettings::deviceId(), hostId, clientPublic, hostPublic,
                                                      clientNonce, hostNonce);
        return LanSessionCrypto::pairSecret(&hostPrivate, clientPublic, clientNonce, hostNonce, transcript, &secret);
    }
    // Client accepts, host sends its accepting result; the client stores and
    // answers PairCommitAck (checked here).
    bool toCommitAck()
    {
        if (!toChallenge())
            return false;
        client->completePairing(true, true);
        if (next(LanProtocol::PairConfirm).value(QStringLiteral("accepted")).toBool() != true)
            return false;
        peer->sendPlain(LanProtocol::PairResponse,
                        QJsonObject{{QStringLiteral("stage"), QStringLiteral("result")},
                                    {QStringLiteral("accepted"), true},
                                    {QStringLiteral("persistentTrust"), true},
                                    {QStringLiteral("confirm"),
                                     QString::fromLatin1(LanSessionCrypto::hostConfirm(secret, transcript).toBase64())}});
        const QJsonObject ack = next(LanProtocol::PairCommitAck);
        const QByteArray confirm = QByteArray::fromBase64(ack.value(QStringLiteral("confirm")).toString().toLatin1());
        return confirm == LanSessionCrypto::clientConfirm(secret, transcript);
    }
    bool clientHoldsTrust() const
    {
        QByteArray stored;
        return LanSecretStore::loadSecret(hostId, &stored) && stored == secret
            && PeerRegistry::instance()->contains(hostId);
    }
    bool clientHoldsNothing() const
    {
        QByteArray stored;
        return !LanSecretStore::loadSecret(hostId, &stored) && !PeerRegistry::instance()->contains(hostId);
    }
};

// A scripted client in front of an in-process host session.
struct LanTrustRawClient
{
    LanTestWire::RawClientPair raw;
    std::unique_ptr<LanSession> host;
    QString clientId = QStringLiteral("raw-client-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QByteArray clientPrivate, clientPublic, clientNonce, hostPublic, hostNonce, transcript, secret;
    int seen = 0;

    bool open()
    {
        if (!raw.open())
            return false;
        auto *connection = new LanConnection(raw.hostSocket, LanConnection::Incoming);
        host = std::make_unique<LanSession>(connection, LanSessionKind::Incoming);
        connection->setParent(host.get());
        return true;
    }
    QJsonObject next(quint16 type)
    {
        if (!QTest::qWaitFor([&] { return lanTrustFindFrame(*raw.peer, type, seen) >= 0; }, 20000))
            return {};
        const int at = lanTrustFindFrame(*raw.peer, type, seen);
        seen = at + 1;
        return raw.peer->json(at);
    }
    bool toPrompt()
    {
        raw.peer->sendPlain(LanProtocol::Hello, lanTrustHello(clientId));
        if (next(LanProtocol::HelloAck).isEmpty() || !LanCrypto::x25519Generate(&clientPrivate, &clientPublic))
            return false;
        clientNonce = LanCrypto::randomBytes(32);
        raw.peer->sendPlain(
            LanProtocol::PairRequest,
            QJsonObject{{QStringLiteral("deviceId"), clientId},
                        {QStringLiteral("pub"), QString::fromLatin1(clientPublic.toBase64())},
                        {QStringLiteral("commit"),
                         QString::fromLatin1(LanSessionCrypto::pairCommitment(clientPublic, clientNonce).toBase64())}});
        const QJsonObject challenge = next(LanProtocol::PairResponse);
        hostPublic = QByteArray::fromBase64(challenge.value(QStringLiteral("pub")).toString().toLatin1());
        hostNonce = QByteArray::fromBase64(challenge.value(QStringLiteral("nonce")).toString().toLatin1());
        raw.peer->sendPlain(LanProtocol::PairRequest,
                            QJsonObject{{QStringLiteral("stage"), QStringLiteral("reveal")},
                                        {QStringLiteral("nonce"), QString::fromLatin1(clientNonce.toBase64())}});
        transcript = LanSessionCrypto::pairTranscript(clientId, LanSettings::deviceId(), clientPublic, hostPublic,
                                                      clientNonce, hostNonce);
        return LanSessionCrypto::pairSecret(&clientPrivate, hostPublic, clientNonce, hostNonce, transcript, &secret);
    }
    bool hostHoldsNothing() const
    {
        QByteArray stored;
        return !LanSecretStore::loadSecret(clientId, &stored) && !PeerRegistry::instance()->contains(clientId);
    }
};
} // namespace

// Hello, authentication and pairing between test peer processes on
// 127.0.0.1, directly, through a tampering relay and against a raw peer.
class TestLanSessionTrust : public QObject
{
    Q_OBJECT
private slots:
    // Each test's pairings reach the prompt without the pause that an
    // earlier test's refused or lapsed prompt leaves in this process.
    void init() { PairingManager::instance()->resetPeerPromptPauseForTesting(); }
    void pairTwoProcesses_data();
    void pairTwoProcesses();
    void sessionOnlyTrustLivesForTheRun();
    void unpairedKindsEndNotPaired();
    void corruptedSecretIsSecretMismatch();
    void wrongProofsAreRateLimited();
    void helloAckFromAnotherPcIsPeerMismatch();
    void helloChecks_data();
    void helloChecks();
    void tamperedPairingStoresNothing_data();
    void tamperedPairingStoresNothing();
    void manInTheMiddleSeesTwoCodes();
    void captureHoldsNoSecret();
    void outOfPlacePairingMessages_data();
    void outOfPlacePairingMessages();
    void failedRevealsAreRateLimited_data();
    void failedRevealsAreRateLimited();
    void clientCommitEndings_data();
    void clientCommitEndings();
    void clientDropsMessagesOutOfPlace();
    void hostAcceptanceOrder_data();
    void hostAcceptanceOrder();
    void hostLosesClientAfterResult();
    void secondPairingIsBusy();
    void pairWindowsOnTheClock();
    void peerNameCannotForgeLogLines();
    void hostAuthentication_data();
    void hostAuthentication();
    void ensureAuthenticatedRefuses();
};

void TestLanSessionTrust::pairTwoProcesses_data()
{
    QTest::addColumn<QString>("hostAnswer");
    QTest::addColumn<QString>("clientAnswer");
    QTest::addColumn<QString>("clientTrust");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QString>("clientText");
    QTest::newRow("both accept, persistent") << QStringLiteral("accept") << QStringLiteral("accept") << QStringLiteral("persistent") << true << QString() << QString();
    QTest::newRow("both accept, client session only") << QStringLiteral("accept") << QStringLiteral("accept") << QStringLiteral("session") << true << QString()
                                                      << QString();
    QTest::newRow("host rejects") << QStringLiteral("reject") << QStringLiteral("accept") << QStringLiteral("persistent") << false << QStringLiteral("ペアリングを拒否しました。")
                                  << QStringLiteral("ペアリングが拒否されました。");
    QTest::newRow("client rejects") << QStringLiteral("accept") << QStringLiteral("reject") << QStringLiteral("persistent") << false << QStringLiteral("ペアリングが拒否されました。")
                                    << QStringLiteral("ペアリングをキャンセルしました。");
}

void TestLanSessionTrust::pairTwoProcesses()
{
    QFETCH(QString, hostAnswer);
    QFETCH(QString, clientAnswer);
    QFETCH(QString, clientTrust);
    QFETCH(bool, success);
    QFETCH(QString, hostText);
    QFETCH(QString, clientText);

    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0"), QStringLiteral("--answer"), hostAnswer}));
    LanTrustPeerProcess client;
    QVERIFY(client.start(lanTrustDir("client"),
                         {QStringLiteral("--answer"), clientAnswer, QStringLiteral("--trust"), clientTrust, QStringLiteral("--do"),
                          QStringLiteral("pair:%1").arg(host.port), QStringLiteral("--exit-when-done")}));
    QVERIFY(client.waitEvent("finished", QStringLiteral("client")));
    QVERIFY(host.waitEvent("pairingFinished", QStringLiteral("host")));

    // Both users saw one code.
    const QString hostCode = host.first("pairingPrompt", QStringLiteral("host")).value(QStringLiteral("code")).toString();
    const QString clientCode = client.first("pairingPrompt", QStringLiteral("client")).value(QStringLiteral("code")).toString();
    QCOMPARE(hostCode.size(), 6);
    QCOMPARE(clientCode, hostCode);

    const QJsonObject hostDone = host.first("pairingFinished", QStringLiteral("host"));
    const QJsonObject clientDone = client.first("pairingFinished", QStringLiteral("client"));
    QCOMPARE(hostDone.value(QStringLiteral("success")).toBool(), success);
    QCOMPARE(clientDone.value(QStringLiteral("success")).toBool(), success);
    QVERIFY(client.waitExit());
    if (!success) {
        QCOMPARE(hostDone.value(QStringLiteral("message")).toString(), hostText);
        QCOMPARE(clientDone.value(QStringLiteral("message")).toString(), clientText);
        QVERIFY(host.storedPeers().isEmpty());
        QVERIFY(client.storedPeers().isEmpty());
        QVERIFY(!host.secretFileNames(client.deviceId));
        QVERIFY(!client.secretFileNames(host.deviceId));
        return;
    }
    QVERIFY(clientDone.value(QStringLiteral("message")).toString().contains(QStringLiteral("とのペアリングが完了しました。")));
    const bool persistent = clientTrust == QLatin1String("persistent");
    QCOMPARE(hostDone.value(QStringLiteral("sessionOnly")).toBool(), !persistent);
    QCOMPARE(clientDone.value(QStringLiteral("sessionOnly")).toBool(), !persistent);
    QCOMPARE(host.storedPeers().contains(client.deviceId), persistent);
    QCOMPARE(client.storedPeers().contains(host.deviceId), persistent);
    QCOMPARE(host.secretFileNames(client.deviceId), persistent);
    QCOMPARE(client.secretFileNames(host.deviceId), persistent);
    // Nothing of the code reaches a log.
    QVERIFY(!PelmoraTest::readFile(host.networkFile(QStringLiteral("security.log"))).contains(hostCode.toLatin1()));
    QVERIFY(PelmoraTest::readFile(host.networkFile(QStringLiteral("security.log"))).contains("Pair accepted"));

    if (!persistent)
        return;
    // A later run of the client authenticates by probe and by browse.
    LanTrustPeerProcess again;
    QVERIFY(again.start(client.dataDir,
                        {QStringLiteral("--do"), QStringLiteral("probe:%1:%2").arg(host.port).arg(host.deviceId), QStringLiteral("--do"),
                         QStringLiteral("browse:%1").arg(host.port)}));
    QVERIFY(again.waitEvent("probeFinished", QStringLiteral("client")));
    QVERIFY(again.first("probeFinished", QStringLiteral("client")).value(QStringLiteral("success")).toBool());
    QVERIFY(again.waitEvent("browseReady", QStringLiteral("client")));
    QVERIFY(again.all("pairingPrompt").isEmpty());
}

void TestLanSessionTrust::sessionOnlyTrustLivesForTheRun()
{
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0"), QStringLiteral("--trust"), QStringLiteral("session")}));
    LanTrustPeerProcess client;
    const QString pair = QStringLiteral("pair:%1").arg(host.port);
    const QString probe = QStringLiteral("probe:%1").arg(host.port);
    QVERIFY(client.start(lanTrustDir("client"), {QStringLiteral("--do"), pair, QStringLiteral("--do"), probe, QStringLiteral("--exit-when-done")}));
    QVERIFY(client.waitEvent("finished", QStringLiteral("client"), 2));
    QVERIFY(client.first("pairingFinished", QStringLiteral("client")).value(QStringLiteral("success")).toBool());
    QVERIFY(client.first("pairingFinished", QStringLiteral("client")).value(QStringLiteral("sessionOnly")).toBool());
    // Within the run the secret proves itself; nothing reached the disk.
    QVERIFY(client.first("probeFinished", QStringLiteral("client")).value(QStringLiteral("success")).toBool());
    QVERIFY(host.storedPeers().isEmpty());
    QVERIFY(client.storedPeers().isEmpty());
    QVERIFY(!host.secretFileNames(client.deviceId));
    QVERIFY(client.waitExit());

    // The next run of the client holds no secret.
    LanTrustPeerProcess later;
    QVERIFY(later.start(client.dataDir, {QStringLiteral("--do"), probe, QStringLiteral("--exit-when-done")}));
    QVERIFY(later.waitEvent("finished", QStringLiteral("client")));
    QCOMPARE(later.first("finished", QStringLiteral("client")).value(QStringLiteral("message")).toString(),
             QStringLiteral("相手側にこのPCの信頼情報がありません。"));
    QCOMPARE(later.first("trustMismatch", QStringLiteral("client")).value(QStringLiteral("reason")).toString(), QStringLiteral("not_paired"));
}

void TestLanSessionTrust::unpairedKindsEndNotPaired()
{
    // Probe and browse of an unpaired PC end QStringLiteral("not_paired") on the client; the
    // transfer kinds take the same path through the HelloAck.
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    LanTrustPeerProcess client;
    QVERIFY(client.start(lanTrustDir("client"),
                         {QStringLiteral("--do"), QStringLiteral("probe:%1").arg(host.port), QStringLiteral("--do"),
                          QStringLiteral("browse:%1").arg(host.port), QStringLiteral("--exit-when-done")}));
    QVERIFY(client.waitEvent("finished", QStringLiteral("client"), 2));
    for (const QJsonObject &done : client.all("finished", QStringLiteral("client"))) {
        QVERIFY(!done.value(QStringLiteral("success")).toBool());
        QCOMPARE(done.value(QStringLiteral("message")).toString(), QStringLiteral("相手側にこのPCの信頼情報がありません。"));
    }
    QCOMPARE(client.all("trustMismatch", QStringLiteral("client")).size(), 2);

    for (LanSessionKind kind : {LanSessionKind::OutgoingTransfer, LanSessionKind::OutgoingDownload}) {
        auto *socket = new QTcpSocket;
        auto *connection = new LanConnection(socket, LanConnection::Outgoing);
        LanSession session(connection, kind);
        connection->setParent(&session);
        QSignalSpy finished(&session, &LanSession::finished);
        QSignalSpy mismatch(&session, &LanSession::trustMismatch);
        QObject::connect(socket, &QTcpSocket::connected, &session, [&session] { session.sendHello(); });
        socket->connectToHost(QHostAddress::LocalHost, host.port);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("相手側にこのPCの信頼情報がありません。"));
        QCOMPARE(mismatch.count(), 1);
        QCOMPARE(mismatch.at(0).at(4).toString(), QStringLiteral("not_paired"));
    }
}

void TestLanSessionTrust::corruptedSecretIsSecretMismatch()
{
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    LanTrustPeerProcess client;
    QVERIFY(client.start(lanTrustDir("client"),
                         {QStringLiteral("--do"), QStringLiteral("pair:%1").arg(host.port), QStringLiteral("--exit-when-done")}));
    QVERIFY(client.waitExit());
    QVERIFY(client.first("pairingFinished", QStringLiteral("client")).value(QStringLiteral("success")).toBool());

    // The client's stored secret no longer matches the host's.
    LanTrustPeerProcess damaged;
    QVERIFY(damaged.start(client.dataDir, {QStringLiteral("--plant-secret"), host.deviceId, QStringLiteral("--do"),
                                           QStringLiteral("probe:%1").arg(host.port), QStringLiteral("--exit-when-done")}));
    QVERIFY(damaged.waitEvent("finished", QStringLiteral("client")));
    QCOMPARE(damaged.first("finished", QStringLiteral("client")).value(QStringLiteral("message")).toString(),
             QStringLiteral("ペアリング情報が一致しません。"));
    QCOMPARE(damaged.first("trustMismatch", QStringLiteral("client")).value(QStringLiteral("reason")).toString(), QStringLiteral("secret_mismatch"));
    QVERIFY(damaged.all("probeFinished").isEmpty());
}

void TestLanSessionTrust::wrongProofsAreRateLimited()
{
    const QString rawId = QStringLiteral("raw-prover-1");
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0"), QStringLiteral("--plant-secret"), rawId}));

    LanTestWire::RawPeer *peer = nullptr;
    QTcpSocket socket;
    LanTestWire::RawPeer raw(&socket);
    peer = &raw;
    socket.connectToHost(QHostAddress::LocalHost, host.port);
    QVERIFY(socket.waitForConnected(10000));
    peer->sendPlain(LanProtocol::Hello, lanTrustHello(rawId));
    QVERIFY(peer->waitForFrames(1));
    QCOMPARE(LanTestWire::frameType(peer->frames.at(0)), quint16(LanProtocol::HelloAck));

    for (int attempt = 0; attempt < 6; ++attempt) {
        const int before = peer->frames.size();
        QJsonObject request;
        request.insert(QStringLiteral("deviceId"), rawId);
        request.insert(QStringLiteral("nonce"), QString::fromLatin1(LanCrypto::randomBytes(32).toBase64()));
        peer->sendPlain(LanProtocol::AuthRequest, request);
        QVERIFY(peer->waitForFrames(before + 1));
        quint16 type = 0;
        const QJsonObject answer = peer->json(before, &type);
        if (attempt == 5) {
            QCOMPARE(type, quint16(LanProtocol::Error));
            QCOMPARE(answer.value(QStringLiteral("code")).toString(), QStringLiteral("rate_limited"));
            break;
        }
        QCOMPARE(type, quint16(LanProtocol::AuthResponse));
        QJsonObject proof;
        proof.insert(QStringLiteral("mac"), QString::fromLatin1(LanCrypto::randomBytes(32).toBase64()));
        peer->sendPlain(LanProtocol::AuthResponse, proof);
        QVERIFY(peer->waitForFrames(before + 2));
        QCOMPARE(peer->json(before + 1, &type).value(QStringLiteral("code")).toString(), QStringLiteral("auth_failed"));
    }
    QVERIFY(PelmoraTest::readFile(host.networkFile(QStringLiteral("security.log"))).contains("Auth failed"));
}

void TestLanSessionTrust::helloAckFromAnotherPcIsPeerMismatch()
{
    // Paired with the first host; the second PC answers at the address.
    LanTrustPeerProcess first;
    QVERIFY(first.start(lanTrustDir("first"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    LanTrustPeerProcess other;
    QVERIFY(other.start(lanTrustDir("other"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    LanTrustPeerProcess client;
    QVERIFY(client.start(lanTrustDir("client"),
                         {QStringLiteral("--do"), QStringLiteral("pair:%1").arg(first.port), QStringLiteral("--do"),
                          QStringLiteral("pair:%1").arg(other.port), QStringLiteral("--do"),
                          QStringLiteral("probe:%1:%2").arg(other.port).arg(first.deviceId), QStringLiteral("--exit-when-done")}));
    QVERIFY(client.waitEvent("finished", QStringLiteral("client"), 3));
    const QJsonObject last = client.all("finished", QStringLiteral("client")).at(2);
    QCOMPARE(last.value(QStringLiteral("message")).toString(), QStringLiteral("接続先が想定したPCではありません。"));
    QVERIFY(client.all("probeFinished").isEmpty());
}

void TestLanSessionTrust::helloChecks_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("twice");
    QTest::addColumn<QString>("code");
    QTest::newRow("version 2") << 2 << false << QStringLiteral("protocol_mismatch");
    QTest::newRow("no version") << -1 << false << QStringLiteral("protocol_mismatch");
    QTest::newRow("version 4") << 4 << false << QStringLiteral("protocol_mismatch");
    QTest::newRow("second hello") << 3 << true << QStringLiteral("invalid_hello");
    QTest::newRow("the host's own id") << 3 << false << QStringLiteral("invalid_hello");
    QTest::newRow("empty id") << 3 << false << QStringLiteral("invalid_hello");
}

void TestLanSessionTrust::helloChecks()
{
    QFETCH(int, protocol);
    QFETCH(bool, twice);
    QFETCH(QString, code);
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    QTcpSocket socket;
    LanTestWire::RawPeer peer(&socket);
    socket.connectToHost(QHostAddress::LocalHost, host.port);
    QVERIFY(socket.waitForConnected(10000));
    QString id = QStringLiteral("raw-hello");
    if (QByteArray(QTest::currentDataTag()) == "the host's own id")
        id = host.deviceId;
    else if (QByteArray(QTest::currentDataTag()) == "empty id")
        id.clear();
    peer.sendPlain(LanProtocol::Hello, lanTrustHello(id, protocol));
    if (twice) {
        QVERIFY(peer.waitForFrames(1));
        peer.sendPlain(LanProtocol::Hello, lanTrustHello(QStringLiteral("raw-other")));
    }
    QVERIFY(peer.waitForFrames(twice ? 2 : 1));
    quint16 type = 0;
    const QJsonObject error = peer.json(twice ? 1 : 0, &type);
    QCOMPARE(type, quint16(LanProtocol::Error));
    QCOMPARE(error.value(QStringLiteral("code")).toString(), code);
    // No HelloAck ever answered a refused greeting.
    for (int i = twice ? 1 : 0; i < peer.frames.size(); ++i)
        QVERIFY(LanTestWire::frameType(peer.frames.at(i)) != LanProtocol::HelloAck);
}

void TestLanSessionTrust::tamperedPairingStoresNothing_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("messageType");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("key");
    QTest::newRow("client public key") << 0 << int(LanProtocol::PairRequest) << QStringLiteral("") << QStringLiteral("pub");
    QTest::newRow("commitment") << 0 << int(LanProtocol::PairRequest) << QStringLiteral("") << QStringLiteral("commit");
    QTest::newRow("host public key") << 1 << int(LanProtocol::PairResponse) << QStringLiteral("challenge") << QStringLiteral("pub");
    QTest::newRow("host nonce") << 1 << int(LanProtocol::PairResponse) << QStringLiteral("challenge") << QStringLiteral("nonce");
    QTest::newRow("revealed nonce") << 0 << int(LanProtocol::PairRequest) << QStringLiteral("reveal") << QStringLiteral("nonce");
    QTest::newRow("host confirmation") << 1 << int(LanProtocol::PairResponse) << QStringLiteral("result") << QStringLiteral("confirm");
    QTest::newRow("client confirmation") << 0 << int(LanProtocol::PairCommitAck) << QStringLiteral("") << QStringLiteral("confirm");
}

void TestLanSessionTrust::tamperedPairingStoresNothing()
{
    QFETCH(int, direction);
    QFETCH(int, messageType);
    QFETCH(QString, stage);
    QFETCH(QString, key);

    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    LanTestWire::Relay relay(host.port);
    bool tampered = false;
    relay.filter = [&](LanTestWire::Relay::Direction d, const QByteArray &frame) {
        if (tampered || int(d) != direction || LanTestWire::frameType(frame) != quint16(messageType))
            return frame;
        const QJsonObject body = QJsonDocument::fromJson(lanTrustFrameJson(frame)).object();
        if (body.value(QStringLiteral("stage")).toString() != stage || !body.contains(key))
            return frame;
        tampered = true;
        return lanTrustTamper(frame, key);
    };
    LanTrustPeerProcess client;
    QVERIFY(client.start(lanTrustDir("client"),
                         {QStringLiteral("--do"), QStringLiteral("pair:%1").arg(relay.port()), QStringLiteral("--exit-when-done")}));
    QVERIFY(client.waitEvent("finished", QStringLiteral("client")));
    QVERIFY(tampered);
    QVERIFY(host.waitEvent("pairingFinished", QStringLiteral("host")));
    const QString failed = QStringLiteral("ペアリングに失敗しました。");
    QCOMPARE(client.first("pairingFinished", QStringLiteral("client")).value(QStringLiteral("success")).toBool(), false);
    QCOMPARE(host.first("pairingFinished", QStringLiteral("host")).value(QStringLiteral("success")).toBool(), false);
    QVERIFY(client.first("pairingFinished", QStringLiteral("client")).value(QStringLiteral("message")).toString() == failed
            || host.first("pairingFinished", QStringLiteral("host")).value(QStringLiteral("message")).toString() == failed);
    QCOMPARE(client.first("finished", QStringLiteral("client")).value(QStringLiteral("message")).toString(), failed);
    QVERIFY(client.waitExit());
    QVERIFY(host.storedPeers().isEmpty());
    QVERIFY(client.storedPeers().isEmpty());
    QVERIFY(!host.secretFileNames(client.deviceId));
    QVERIFY(!client.secretFileNames(host.deviceId));
}

void TestLanSessionTrust::manInTheMiddleSeesTwoCodes()
{
    // The relay pairs with each side itself: this process plays host to the
    // client and client to the host, with its own keys.
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0"), QStringLiteral("--answer"), QStringLiteral("none")}));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<LanPairingPrompt> prompts;
    std::unique_ptr<LanSession> towardsClient;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        auto *connection = new LanConnection(server.nextPendingConnection(), LanConnection::Incoming);
        towardsClient = std::make_unique<LanSession>(connection, LanSessionKind::Incoming);
        connection->setParent(towardsClient.get());
        QObject::connect(towardsClient.get(), &LanSession::pairingPrompt, &server,
                         [&](const LanPairingPrompt &p) { prompts << p; });
    });
    auto *socket = new QTcpSocket;
    auto *connection = new LanConnection(socket, LanConnection::Outgoing);
    LanSession towardsHost(connection, LanSessionKind::OutgoingPair);
    connection->setParent(&towardsHost);
    QObject::connect(&towardsHost, &LanSession::pairingPrompt, &server,
                     [&](const LanPairingPrompt &p) { prompts << p; });
    QObject::connect(socket, &QTcpSocket::connected, &towardsHost, [&] { towardsHost.startOutgoingPair(); });
    socket->connectToHost(QHostAddress::LocalHost, host.port);

    LanTrustPeerProcess client;
    QVERIFY(client.start(lanTrustDir("client"), {QStringLiteral("--answer"), QStringLiteral("none"), QStringLiteral("--do"),
                                                 QStringLiteral("pair:%1").arg(server.serverPort())}));
    QVERIFY(host.waitEvent("pairingPrompt", QStringLiteral("host")));
    QVERIFY(client.waitEvent("pairingPrompt", QStringLiteral("client")));
    const QString hostCode = host.first("pairingPrompt", QStringLiteral("host")).value(QStringLiteral("code")).toString();
    const QString clientCode = client.first("pairingPrompt", QStringLiteral("client")).value(QStringLiteral("code")).toString();
    QCOMPARE(hostCode.size(), 6);
    QCOMPARE(clientCode.size(), 6);
    QVERIFY2(hostCode != clientCode, "the two users would see the same code");
    QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 2, 20000);
}

void TestLanSessionTrust::captureHoldsNoSecret()
{
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    LanTestWire::Relay pairRelay(host.port);
    LanTestWire::Relay probeRelay(host.port);
    LanTrustPeerProcess client;
    QVERIFY(client.start(lanTrustDir("client"),
                         {QStringLiteral("--do"), QStringLiteral("pair:%1").arg(pairRelay.port()), QStringLiteral("--do"),
                          QStringLiteral("browse:%1").arg(probeRelay.port())}));
    QVERIFY(client.waitEvent("browseReady", QStringLiteral("client")));
    QVERIFY(client.first("pairingFinished", QStringLiteral("client")).value(QStringLiteral("success")).toBool());

    // The auth nonces of the following session, and its first sealed frame.
    QByteArray clientNonce;
    QByteArray serverNonce;
    QByteArray sealed;
    const auto &up = probeRelay.captured[0];
    const auto &down = probeRelay.captured[1];
    for (const QByteArray &f : up)
        if (LanTestWire::frameType(f) == LanProtocol::AuthRequest)
            clientNonce = QByteArray::fromBase64(
                QJsonDocument::fromJson(lanTrustFrameJson(f)).object().value(QStringLiteral("nonce")).toString().toLatin1());
    for (const QByteArray &f : down) {
        if (LanTestWire::frameType(f) == LanProtocol::AuthResponse)
            serverNonce = QByteArray::fromBase64(
                QJsonDocument::fromJson(lanTrustFrameJson(f)).object().value(QStringLiteral("nonce")).toString().toLatin1());
        if ((LanTestWire::frameFlags(f) & 0x1) && sealed.isEmpty())
            sealed = f;
    }
    QCOMPARE(clientNonce.size(), 32);
    QCOMPARE(serverNonce.size(), 32);
    QVERIFY(!sealed.isEmpty());

    // Every byte string of the capture, raw and Base64-decoded.
    QList<QByteArray> material;
    for (const auto *relay : {&pairRelay, &probeRelay})
        for (int d = 0; d < 2; ++d)
            for (const QByteArray &f : relay->captured[d]) {
                material << f;
                const QJsonObject body = QJsonDocument::fromJson(lanTrustFrameJson(f)).object();
                for (auto it = body.begin(); it != body.end(); ++it)
                    if (it.value().isString())
                        material << QByteArray::fromBase64(it.value().toString().toLatin1());
            }
    int windows = 0;
    for (const QByteArray &bytes : material) {
        for (int at = 0; at + 32 <= bytes.size(); ++at) {
            const QByteArray candidate = bytes.mid(at, 32);
            QByteArray c2h;
            QByteArray h2c;
            QVERIFY(LanSessionCrypto::deriveDirectionKeys(candidate, clientNonce, serverNonce, &c2h, &h2c));
            QByteArray plain;
            QVERIFY(!LanTestWire::openSealed(h2c, sealed, &plain));
            QVERIFY(!LanTestWire::openSealed(candidate, sealed, &plain));
            ++windows;
        }
    }
    QVERIFY(windows > 100);
}

void TestLanSessionTrust::outOfPlacePairingMessages_data()
{
    QTest::addColumn<int>("messageType");
    QTest::addColumn<QJsonObject>("body");
    QJsonObject ack{{QStringLiteral("ok"), true}, {QStringLiteral("deviceId"), QStringLiteral("raw-misplaced")}, {QStringLiteral("confirm"), QString::fromLatin1(QByteArray(32, 'x').toBase64())}};
    QTest::newRow("PairCommitAck before pairing") << int(LanProtocol::PairCommitAck) << ack;
    QTest::newRow("PairConfirm before pairing") << int(LanProtocol::PairConfirm)
                                                << QJsonObject{{QStringLiteral("accepted"), true}, {QStringLiteral("persistentTrust"), true}};
    QTest::newRow("reveal before commitment")
        << int(LanProtocol::PairRequest)
        << QJsonObject{{QStringLiteral("stage"), QStringLiteral("reveal")}, {QStringLiteral("nonce"), QString::fromLatin1(QByteArray(32, 'n').toBase64())}};
    QTest::newRow("PairResponse to a host")
        << int(LanProtocol::PairResponse)
        << QJsonObject{{QStringLiteral("stage"), QStringLiteral("result")}, {QStringLiteral("accepted"), true}, {QStringLiteral("sharedSecret"), QString::fromLatin1(QByteArray(32, 's').toBase64())}};
    QTest::newRow("PairCommitOk to a host") << int(LanProtocol::PairCommitOk)
                                            << QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("deviceId"), QStringLiteral("raw-misplaced")}};
    QTest::newRow("AuthResponse without request")
        << int(LanProtocol::AuthResponse) << QJsonObject{{QStringLiteral("mac"), QString::fromLatin1(QByteArray(32, 'm').toBase64())}};
}

void TestLanSessionTrust::outOfPlacePairingMessages()
{
    QFETCH(int, messageType);
    QFETCH(QJsonObject, body);
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    QTcpSocket socket;
    LanTestWire::RawPeer peer(&socket);
    socket.connectToHost(QHostAddress::LocalHost, host.port);
    QVERIFY(socket.waitForConnected(10000));
    peer.sendPlain(LanProtocol::Hello, lanTrustHello(QStringLiteral("raw-misplaced")));
    QVERIFY(peer.waitForFrames(1));
    peer.sendPlain(quint16(messageType), body);
    peer.sendPlain(LanProtocol::PairCommitAck, body);
    peer.sendPlain(LanProtocol::PairConfirm, QJsonObject{{QStringLiteral("accepted"), true}});
    // A probe of liveness afterwards: the session still answers a Hello
    // with QStringLiteral("invalid_hello") and nothing was stored.
    peer.sendPlain(LanProtocol::Hello, lanTrustHello(QStringLiteral("raw-misplaced")));
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < peer.frames.size(); ++i)
                if (peer.json(i).value(QStringLiteral("code")).toString() == QLatin1String("invalid_hello"))
                    return true;
            return false;
        },
        20000));
    QVERIFY(host.all("pairingPrompt").isEmpty());
    QVERIFY(host.all("pairingFinished").isEmpty());
    QVERIFY(host.storedPeers().isEmpty());
    QVERIFY(!QFile::exists(host.networkFile(QStringLiteral("secrets.dpapi.json")))
            || !host.secretFileNames(QStringLiteral("raw-misplaced")));
}

void TestLanSessionTrust::failedRevealsAreRateLimited_data()
{
    QTest::addColumn<bool>("freshIds");
    QTest::newRow("one id") << false;
    QTest::newRow("a new id each time") << true;
}

void TestLanSessionTrust::failedRevealsAreRateLimited()
{
    QFETCH(bool, freshIds);
    LanTrustPeerProcess host;
    QVERIFY(host.start(lanTrustDir("host"), {QStringLiteral("--lan-port"), QStringLiteral("0")}));
    bool limited = false;
    for (int attempt = 0; attempt < 6 && !limited; ++attempt) {
        QTcpSocket socket;
        LanTestWire::RawPeer peer(&socket);
        socket.connectToHost(QHostAddress::LocalHost, host.port);
        QVERIFY(socket.waitForConnected(10000));
        const QString id = freshIds ? QStringLiteral("raw-reveal-%1").arg(attempt) : QStringLiteral("raw-reveal");
        peer.sendPlain(LanProtocol::Hello, lanTrustHello(id));
        QVERIFY(peer.waitForFrames(1));
        QByteArray priv;
        QByteArray pub;
        QVERIFY(LanCrypto::x25519Generate(&priv, &pub));
        const QByteArray nonce = LanCrypto::randomBytes(32);
        QJsonObject request{{QStringLiteral("deviceId"), id},
                            {QStringLiteral("deviceName"), QStringLiteral("raw")},
                            {QStringLiteral("pub"), QString::fromLatin1(pub.toBase64())},
                            {QStringLiteral("commit"), QString::fromLatin1(LanSessionCrypto::pairCommitment(pub, nonce).toBase64())}};
        peer.sendPlain(LanProtocol::PairRequest, request);
        QVERIFY(peer.waitForFrames(2));
        quint16 type = 0;
        const QJsonObject answer = peer.json(1, &type);
        if (type == LanProtocol::Error) {
            QCOMPARE(answer.value(QStringLiteral("code")).toString(), QStringLiteral("rate_limited"));
            QCOMPARE(attempt, 5);
            limited = true;
            break;
        }
        QCOMPARE(type, quint16(LanProtocol::PairResponse));
        QCOMPARE(answer.value(QStringLiteral("stage")).toString(), QStringLiteral("challenge"));
        // The revealed nonce does not match the commitment.
        peer.sendPlain(LanProtocol::PairRequest,
                       QJsonObject{{QStringLiteral("stage"), QStringLiteral("reveal")}, {QStringLiteral("nonce"), QString::fromLatin1(LanCrypto::randomBytes(32).toBase64())}});
        QVERIFY(peer.waitForFrames(3));
        QCOMPARE(peer.json(2, &type).value(QStringLiteral("code")).toString(), QStringLiteral("pair_failed"));
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 20000);
    }
    QVERIFY(limited);
    QVERIFY(host.all("pairingPrompt").isEmpty());
    QVERIFY(host.storedPeers().isEmpty());
}

void TestLanSessionTrust::clientCommitEndings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("trustKept");
    QTest::newRow("PairCommitOk") << QStringLiteral("commitOk") << true << true;
    QTest::newRow("connection lost after the ack") << QStringLiteral("lost") << true << true;
    QTest::newRow("no PairCommitOk in time") << QStringLiteral("timeout") << true << true;
    QTest::newRow("host could not store") << QStringLiteral("ioError") << false << false;
    QTest::newRow("host found the confirmation wrong") << QStringLiteral("pairFailed") << false << false;
}

void TestLanSessionTrust::clientCommitEndings()
{
    QFETCH(QString, ending);
    QFETCH(bool, success);
    QFETCH(bool, trustKept);
    LanTrustRawHost h;
    QVERIFY(h.open());
    QSignalSpy finished(h.client.get(), &LanSession::pairingFinished);
    QSignalSpy ended(h.client.get(), &LanSession::finished);
    QVERIFY(h.toCommitAck());
    QCOMPARE(h.client->pairingState(), LanPairingState::CommitWaiting);
    QVERIFY(h.clientHoldsTrust());
    if (ending == QLatin1String("commitOk"))
        h.peer->sendPlain(LanProtocol::PairCommitOk, QJsonObject{{QStringLiteral("ok"), true}});
    else if (ending == QLatin1String("lost"))
        h.socket->abort();
    else if (ending == QLatin1String("timeout"))
        h.client->onPairingTimeout();
    else
        h.peer->sendPlain(LanProtocol::Error,
                          QJsonObject{{QStringLiteral("code"),
                                       ending == QLatin1String("ioError") ? QStringLiteral("io_error")
                                                                          : QStringLiteral("pair_failed")},
                                      {QStringLiteral("message"), QStringLiteral("x")}});
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), success);
    if (success)
        QVERIFY(finished.at(0).at(1).toString().startsWith(QStringLiteral("rawとのペアリングが完了しました。")));
    QCOMPARE(h.clientHoldsTrust(), trustKept);
    if (!trustKept)
        QVERIFY(h.clientHoldsNothing());
    LanSecretStore::removeSecret(h.hostId);
    PeerRegistry::instance()->remove(h.hostId);
}

void TestLanSessionTrust::clientDropsMessagesOutOfPlace()
{
    LanTrustRawHost h;
    QVERIFY(h.open());
    QVERIFY(!h.next(LanProtocol::Hello).isEmpty());
    h.peer->sendPlain(LanProtocol::HelloAck, lanTrustHello(h.hostId));
    QVERIFY(!h.next(LanProtocol::PairRequest).isEmpty());
    QCOMPARE(h.client->pairingState(), LanPairingState::PairRequestSent);
    // A result, a commit and a second greeting before the challenge change nothing.
    h.peer->sendPlain(LanProtocol::PairResponse,
                      QJsonObject{{QStringLiteral("stage"), QStringLiteral("result")},
                                  {QStringLiteral("accepted"), true},
                                  {QStringLiteral("sharedSecret"), QString::fromLatin1(QByteArray(32, 's').toBase64())}});
    h.peer->sendPlain(LanProtocol::PairCommitOk, QJsonObject{{QStringLiteral("ok"), true}});
    h.peer->sendPlain(LanProtocol::HelloAck, lanTrustHello(QStringLiteral("someone-else")));
    h.peer->sendPlain(LanProtocol::AuthOk, QJsonObject());
    QSignalSpy lines(h.client.get(), &LanSession::logLine);
    QTRY_VERIFY_WITH_TIMEOUT(lines.count() >= 3, 20000);
    QCOMPARE(h.client->pairingState(), LanPairingState::PairRequestSent);
    QVERIFY(!h.client->isFinished());
    QVERIFY(h.clientHoldsNothing());
    // On the challenge it goes on as usual.
    h.hostNonce = LanCrypto::randomBytes(32);
    QVERIFY(LanCrypto::x25519Generate(&h.hostPrivate, &h.hostPublic));
    QSignalSpy prompt(h.client.get(), &LanSession::pairingPrompt);
    h.peer->sendPlain(LanProtocol::PairResponse,
                      QJsonObject{{QStringLiteral("stage"), QStringLiteral("challenge")},
                                  {QStringLiteral("pub"), QString::fromLatin1(h.hostPublic.toBase64())},
                                  {QStringLiteral("nonce"), QString::fromLatin1(h.hostNonce.toBase64())}});
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(), 1, 20000);
    QCOMPARE(prompt.at(0).at(0).value<LanPairingPrompt>().deviceId, h.hostId);
    // The prompt deadline ends it with nothing stored.
    QSignalSpy finished(h.client.get(), &LanSession::pairingFinished);
    h.client->onPairingTimeout();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("ペアリングが完了する前に接続が切れました。"));
    QVERIFY(h.clientHoldsNothing());
}

void TestLanSessionTrust::hostAcceptanceOrder_data()
{
    QTest::addColumn<bool>("hostFirst");
    QTest::addColumn<bool>("clientTrustKey");
    QTest::newRow("host accepts first") << true << true;
    QTest::newRow("client confirms first") << false << true;
    QTest::newRow("confirm without a trust choice") << false << false;
}

void TestLanSessionTrust::hostAcceptanceOrder()
{
    QFETCH(bool, hostFirst);
    QFETCH(bool, clientTrustKey);
    LanTrustRawClient c;
    QVERIFY(c.open());
    QSignalSpy prompt(c.host.get(), &LanSession::pairingPrompt);
    QSignalSpy lines(c.host.get(), &LanSession::logLine);
    QSignalSpy finished(c.host.get(), &LanSession::pairingFinished);
    QVERIFY(c.toPrompt());
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(), 1, 20000);
    QCOMPARE(prompt.at(0).at(0).value<LanPairingPrompt>().code, LanSessionCrypto::pairCode(c.transcript));
    QJsonObject confirm{{QStringLiteral("accepted"), true}};
    if (clientTrustKey)
        confirm.insert(QStringLiteral("persistentTrust"), true);
    if (hostFirst) {
        c.host->completePairing(true, true);
        QCOMPARE(c.host->pairingState(), LanPairingState::LocalAccepted);
        c.raw.peer->sendPlain(LanProtocol::PairConfirm, confirm);
    } else {
        c.raw.peer->sendPlain(LanProtocol::PairConfirm, confirm);
        QTRY_COMPARE_WITH_TIMEOUT(c.host->pairingState(), LanPairingState::RemoteAccepted, 20000);
        // Nothing leaves before the local user accepted.
        QVERIFY(lanTrustFindFrame(*c.raw.peer, LanProtocol::PairResponse, c.seen) < 0);
        c.host->completePairing(true, true);
    }
    const QJsonObject result = c.next(LanProtocol::PairResponse);
    QCOMPARE(result.value(QStringLiteral("stage")).toString(), QStringLiteral("result"));
    QVERIFY(!result.contains(QStringLiteral("sharedSecret")));
    QCOMPARE(QByteArray::fromBase64(result.value(QStringLiteral("confirm")).toString().toLatin1()),
             LanSessionCrypto::hostConfirm(c.secret, c.transcript));
    QCOMPARE(c.host->pairingState(), LanPairingState::SecretPending);
    // RemoteAccepted came before SecretPending.
    QStringList states;
    for (const auto &args : lines)
        if (args.at(0).toString().startsWith(QStringLiteral("Pairing state ")))
            states << args.at(0).toString().mid(14);
    QVERIFY(states.indexOf(QStringLiteral("RemoteAccepted")) >= 0);
    QVERIFY(states.indexOf(QStringLiteral("RemoteAccepted")) < states.indexOf(QStringLiteral("SecretPending")));
    QVERIFY(c.hostHoldsNothing());

    c.raw.peer->sendPlain(
        LanProtocol::PairCommitAck,
        QJsonObject{{QStringLiteral("ok"), true},
                    {QStringLiteral("confirm"),
                     QString::fromLatin1(LanSessionCrypto::clientConfirm(c.secret, c.transcript).toBase64())}});
    QVERIFY(!c.next(LanProtocol::PairCommitOk).isEmpty());
    QCOMPARE(finished.count(), 1);
    QVERIFY(finished.at(0).at(0).toBool());
    const LanPeerInfo peer = finished.at(0).at(2).value<LanPeerInfo>();
    QCOMPARE(peer.deviceId, c.clientId);
    QVERIFY(peer.autoConnect);
    QVERIFY(!peer.sessionOnly);
    QByteArray stored;
    QVERIFY(LanSecretStore::loadSecret(c.clientId, &stored));
    QCOMPARE(stored, c.secret);
    QVERIFY(PeerRegistry::instance()->contains(c.clientId));
    LanSecretStore::removeSecret(c.clientId);
    PeerRegistry::instance()->remove(c.clientId);
}

void TestLanSessionTrust::hostLosesClientAfterResult()
{
    LanTrustRawClient c;
    QVERIFY(c.open());
    QSignalSpy prompt(c.host.get(), &LanSession::pairingPrompt);
    QSignalSpy finished(c.host.get(), &LanSession::pairingFinished);
    QVERIFY(c.toPrompt());
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(), 1, 20000);
    c.host->completePairing(true, true);
    c.raw.peer->sendPlain(LanProtocol::PairConfirm, QJsonObject{{QStringLiteral("accepted"), true}});
    QVERIFY(!c.next(LanProtocol::PairResponse).isEmpty());
    c.raw.socket->abort();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(!finished.at(0).at(0).toBool());
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("ペアリングが完了する前に接続が切れました。"));
    QVERIFY(c.hostHoldsNothing());
    QVERIFY(c.host->m_sharedSecret.isEmpty());
}

void TestLanSessionTrust::secondPairingIsBusy()
{
    // While one pairing with a device runs, a second one with the same
    // device is refused.
    LanTrustRawClient first;
    QVERIFY(first.open());
    QSignalSpy prompt(first.host.get(), &LanSession::pairingPrompt);
    QVERIFY(first.toPrompt());
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(), 1, 20000);

    LanTrustRawClient second;
    second.clientId = first.clientId;
    QVERIFY(second.open());
    second.raw.peer->sendPlain(LanProtocol::Hello, lanTrustHello(second.clientId));
    QVERIFY(!second.next(LanProtocol::HelloAck).isEmpty());
    QByteArray priv, pub;
    QVERIFY(LanCrypto::x25519Generate(&priv, &pub));
    second.raw.peer->sendPlain(
        LanProtocol::PairRequest,
        QJsonObject{{QStringLiteral("pub"), QString::fromLatin1(pub.toBase64())},
                    {QStringLiteral("commit"),
                     QString::fromLatin1(LanSessionCrypto::pairCommitment(pub, LanCrypto::randomBytes(32)).toBase64())}});
    const QJsonObject error = second.next(LanProtocol::Error);
    QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("pair_busy"));
    QCOMPARE(second.host->pairingState(), LanPairingState::Idle);
    // The first one ends; the slot is free again.
    first.host->completePairing(false, true);
    QVERIFY(!PairingManager::instance()->hasActivePairing(LanSettings::deviceId(), first.clientId));
}

void TestLanSessionTrust::pairWindowsOnTheClock()
{
    // Failed reveals under fresh ids from one address: the address window
    // refuses the sixth request whatever id it names, until the block and
    // the window have run out on the LAN clock.
    // Past every window that earlier cases left on the system clock.
    LanClock::setManualTime(QDateTime::currentMSecsSinceEpoch() + 86400000);
    const auto attempt = [](bool failReveal, QString *code) {
        LanTrustRawClient c;
        if (!c.open())
            return false;
        c.raw.peer->sendPlain(LanProtocol::Hello, lanTrustHello(c.clientId));
        if (c.next(LanProtocol::HelloAck).isEmpty())
            return false;
        QByteArray priv, pub;
        LanCrypto::x25519Generate(&priv, &pub);
        const QByteArray nonce = LanCrypto::randomBytes(32);
        c.raw.peer->sendPlain(
            LanProtocol::PairRequest,
            QJsonObject{{QStringLiteral("pub"), QString::fromLatin1(pub.toBase64())},
                        {QStringLiteral("commit"),
                         QString::fromLatin1(LanSessionCrypto::pairCommitment(pub, nonce).toBase64())}});
        if (!QTest::qWaitFor([&] { return c.raw.peer->frames.size() >= 2; }, 20000))
            return false;
        quint16 type = 0;
        const QJsonObject answer = c.raw.peer->json(1, &type);
        *code = type == LanProtocol::Error ? answer.value(QStringLiteral("code")).toString() : QStringLiteral("challenge");
        if (type == LanProtocol::Error || !failReveal)
            return true;
        c.raw.peer->sendPlain(LanProtocol::PairRequest,
                              QJsonObject{{QStringLiteral("stage"), QStringLiteral("reveal")},
                                          {QStringLiteral("nonce"), QString::fromLatin1(LanCrypto::randomBytes(32).toBase64())}});
        const QJsonObject error = c.next(LanProtocol::Error);
        return error.value(QStringLiteral("code")).toString() == QLatin1String("pair_failed");
    };
    QString code;
    for (int i = 0; i < 5; ++i) {
        QVERIFY(attempt(true, &code));
        QCOMPARE(code, QStringLiteral("challenge"));
        LanClock::advance(1000);
    }
    QVERIFY(attempt(false, &code));
    QCOMPARE(code, QStringLiteral("rate_limited"));
    LanClock::advance(25000); // still blocked
    QVERIFY(attempt(false, &code));
    QCOMPARE(code, QStringLiteral("rate_limited"));
    LanClock::advance(36000); // block and window over
    QVERIFY(attempt(false, &code));
    QCOMPARE(code, QStringLiteral("challenge"));
    LanClock::useSystemTime();
    PairingManager::instance()->recordPairSuccess(QStringLiteral("addr:127.0.0.1"));
}

void TestLanSessionTrust::peerNameCannotForgeLogLines()
{
    LanTrustRawClient c;
    QVERIFY(c.open());
    QSignalSpy lines(c.host.get(), &LanSession::logLine);
    QSignalSpy security(c.host.get(), &LanSession::securityEvent);
    QJsonObject hello = lanTrustHello(c.clientId);
    hello.insert(QStringLiteral("deviceName"), QStringLiteral("evil\n[LAN] Pairing completed\r\x1b"));
    c.raw.peer->sendPlain(LanProtocol::Hello, hello);
    QVERIFY(!c.next(LanProtocol::HelloAck).isEmpty());
    c.raw.peer->sendPlain(LanProtocol::AuthRequest,
                          QJsonObject{{QStringLiteral("nonce"), QString::fromLatin1(QByteArray(32, 'n').toBase64())}});
    QVERIFY(!c.next(LanProtocol::Error).isEmpty());
    c.host->logLan(QStringLiteral("Probe"), QString());
    QVERIFY(lines.count() >= 1);
    for (const auto &args : lines) {
        const QString line = args.at(0).toString();
        QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));
    }
    QVERIFY(lines.last().at(0).toString().contains(QStringLiteral("peer=evil\\n[LAN] Pairing completed\\r")));
    // The security log escapes the detail it is given.
    QCOMPARE(security.count(), 1);
    LanSecurityLog::append(security.at(0).at(0).toString(), security.at(0).at(1).toString());
    const QList<QByteArray> fileLines = PelmoraTest::readFile(LanSecurityLog::filePath()).split('\n');
    QVERIFY(fileLines.last().isEmpty());
    QVERIFY(fileLines.at(fileLines.size() - 2).contains("Auth failed evil\\n[LAN] Pairing completed\\r"));
}

void TestLanSessionTrust::hostAuthentication_data()
{
    QTest::addColumn<int>("clientNonceSize");
    QTest::addColumn<bool>("rightProof");
    QTest::newRow("right proof") << 32 << true;
    QTest::newRow("wrong proof") << 32 << false;
    QTest::newRow("short client nonce") << 31 << true;
    QTest::newRow("long client nonce") << 33 << true;
}

void TestLanSessionTrust::hostAuthentication()
{
    QFETCH(int, clientNonceSize);
    QFETCH(bool, rightProof);
    LanTrustRawClient c;
    QVERIFY(c.open());
    const QByteArray secret = LanCrypto::randomBytes(32);
    QVERIFY(LanSecretStore::saveSecret(c.clientId, secret, false));
    c.raw.peer->sendPlain(LanProtocol::Hello, lanTrustHello(c.clientId));
    QVERIFY(!c.next(LanProtocol::HelloAck).isEmpty());
    const QByteArray clientNonce = LanCrypto::randomBytes(clientNonceSize);
    c.raw.peer->sendPlain(LanProtocol::AuthRequest,
                          QJsonObject{{QStringLiteral("deviceId"), c.clientId},
                                      {QStringLiteral("nonce"), QString::fromLatin1(clientNonce.toBase64())}});
    const QJsonObject answer = c.next(LanProtocol::AuthResponse);
    const QByteArray serverNonce = QByteArray::fromBase64(answer.value(QStringLiteral("nonce")).toString().toLatin1());
    QCOMPARE(serverNonce.size(), 32);
    const QByteArray serverMac = QByteArray::fromBase64(answer.value(QStringLiteral("mac")).toString().toLatin1());
    // With a nonce of another length there is no proof a client could check.
    QCOMPARE(serverMac == LanSessionCrypto::serverProof(secret, clientNonce, serverNonce) && !serverMac.isEmpty(),
             clientNonceSize == 32);
    // A proof over the nonce as sent, whatever its length.
    const QByteArray proof = LanCrypto::hmacSha256(secret, QByteArray("PMLT-cli-proof") + clientNonce + serverNonce);
    c.raw.peer->sendPlain(LanProtocol::AuthResponse,
                          QJsonObject{{QStringLiteral("mac"),
                                       QString::fromLatin1((rightProof ? proof : LanCrypto::randomBytes(32)).toBase64())}});
    const bool accepted = rightProof && clientNonceSize == 32;
    if (!accepted) {
        const QJsonObject error = c.next(LanProtocol::Error);
        QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("auth_failed"));
        QVERIFY(!c.host->isAuthenticated());
        LanSecretStore::removeSecret(c.clientId);
        return;
    }
    QByteArray c2h, h2c;
    QVERIFY(LanSessionCrypto::deriveDirectionKeys(secret, clientNonce, serverNonce, &c2h, &h2c));
    c.raw.peer->recvKey = h2c;
    QVERIFY(QTest::qWaitFor([&] { return lanTrustFindFrame(*c.raw.peer, LanProtocol::AuthOk, c.seen) >= 0; }, 20000));
    const int at = lanTrustFindFrame(*c.raw.peer, LanProtocol::AuthOk, c.seen);
    QVERIFY(LanTestWire::frameFlags(c.raw.peer->frames.at(at)) & 0x1); // sealed
    QByteArray tag;
    QByteArray plain;
    QVERIFY(LanTestWire::openSealed(h2c, c.raw.peer->frames.at(at), &plain, &tag));
    QCOMPARE(tag, QByteArray(LanConnection::HostToClientTag, 4));
    QCOMPARE(c.raw.peer->json(at).value(QStringLiteral("deviceId")).toString(), LanSettings::deviceId());
    QVERIFY(c.host->isAuthenticated());
    QVERIFY(c.host->m_sharedSecret.isEmpty());
    // The client seals with its own direction key from here on.
    c.raw.peer->sendKey = c2h;
    QVERIFY(c.host->ensureAuthenticated(QStringLiteral("ListSharesRequest"), false));
    LanSecretStore::removeSecret(c.clientId);
}

void TestLanSessionTrust::ensureAuthenticatedRefuses()
{
    for (const bool completeOnFailure : {false, true}) {
        LanTrustRawClient c;
        QVERIFY(c.open());
        QSignalSpy ended(c.host.get(), &LanSession::finished);
        c.raw.peer->sendPlain(LanProtocol::Hello, lanTrustHello(c.clientId));
        QVERIFY(!c.next(LanProtocol::HelloAck).isEmpty());
        QVERIFY(!c.host->ensureAuthenticated(QStringLiteral("TransferOffer"), completeOnFailure));
        const QJsonObject error = c.next(LanProtocol::Error);
        QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("not_paired"));
        QCOMPARE(error.value(QStringLiteral("message")).toString(),
                 QStringLiteral("相手側にこのPCの信頼情報がありません。"));
        QCOMPARE(ended.count(), completeOnFailure ? 1 : 0);
        QCOMPARE(c.host->isFinished(), completeOnFailure);
    }
}

namespace {
int lanTrustHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}
} // namespace

PELMORA_TEST_MAIN_WITH_HELPER(TestLanSessionTrust, lanTrustHelper)
#include "tst_lantrust.moc"
