#include "TestSupport.h"

#include "LanTestWire.h"

#include "lan/protocol/LanClock.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
QByteArray lanConnJson(const char *text)
{
    return QByteArray(text);
}

int lanConnCountType(const QSignalSpy &spy, quint16 type)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += quint16(args.at(0).value<LanProtocol::MessageType>()) == type ? 1 : 0;
    return n;
}

void lanConnDrainEvents()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

const qint64 kLanConnClockStart = 1700000000000;
} // namespace

// Framing, heartbeat, watchdog and closing of a LanConnection over real
// TCP on 127.0.0.1, with the LAN clock driven by the test.
class TestLanConnection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void framing_data();
    void framing();
    void splitReadsDeliverOnce();
    void exactLimitIsAccepted();
    void sendLimits();
    void sendWhileConnectingFails();
    void noDelayOnBothEnds();
    void closeMixes_data();
    void closeMixes();
    void peerResetIsOneEnding();
    void watchdog_data();
    void watchdog();
    void watchdogWindow();
    void heartbeatOnTheClock();
    void gracefulTimeout_data();
    void gracefulTimeout();
    void destructionEmitsNothing();
};

void TestLanConnection::init()
{
    LanClock::setManualTime(kLanConnClockStart);
}

void TestLanConnection::cleanup()
{
    LanClock::useSystemTime();
}

void TestLanConnection::framing_data()
{
    using namespace LanTestWire;
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QList<int>>("jsonTypes");
    QTest::addColumn<QList<int>>("binaryTypes");
    QTest::addColumn<QString>("reason");

    const QByteArray ok = plainFrame(LanProtocol::ListSharesRequest, lanConnJson("{\"a\":1}"));
    const QByteArray ok2 = plainFrame(LanProtocol::Cancel, lanConnJson("{}"));
    QTest::newRow("two frames in one read") << ok + ok2 << QList<int>{24, 15} << QList<int>{} << QString();
    QTest::newRow("file chunk without binary flag")
        << plainFrame(LanProtocol::FileChunk, "{\"not\":\"json\"}") + ok << QList<int>{24} << QList<int>{11}
        << QString();
    QTest::newRow("binary flag") << plainFrame(LanProtocol::Error, "raw", 0x2) << QList<int>{} << QList<int>{16}
                                 << QString();
    QTest::newRow("json array") << ok + plainFrame(LanProtocol::Cancel, "[1,2]") + ok2 << QList<int>{24}
                                << QList<int>{} << QStringLiteral("bad-json");
    QTest::newRow("json does not parse") << plainFrame(LanProtocol::Cancel, "{\"a\":") + ok << QList<int>{}
                                         << QList<int>{} << QStringLiteral("bad-json");
    // Before the keys a frame may hold only what the greeting, the proofs
    // and the pairing need.
    QTest::newRow("over the limit") << ok + header(LanProtocol::FileChunk, 0x2, 16777217) << QList<int>{}
                                    << QList<int>{}
                                    << QStringLiteral("payload too large type=FileChunk payloadBytes=16777217 "
                                                      "max=8192");
    QTest::newRow("at the limit before authentication")
        << plainFrame(LanProtocol::Hello, "{\"p\":\"" + QByteArray(8192 - 8, 'h') + "\"}") << QList<int>{1}
        << QList<int>{} << QString();
    QTest::newRow("over the limit before authentication")
        << header(LanProtocol::Hello, 0, 8193) + QByteArray(8193, ' ') << QList<int>{} << QList<int>{}
        << QStringLiteral("payload too large type=Hello payloadBytes=8193 max=8192");
    QTest::newRow("a greeting announcing 16 MiB")
        << header(LanProtocol::Hello, 0, 16777216) << QList<int>{} << QList<int>{}
        << QStringLiteral("payload too large type=Hello payloadBytes=16777216 max=8192");
    QTest::newRow("a large frame behind a small one waits for its judgement")
        << ok + header(LanProtocol::FileChunk, 0x2, 9000) + QByteArray(9000, 'x') << QList<int>{24} << QList<int>{}
        << QStringLiteral("payload too large type=FileChunk payloadBytes=9000 max=8192");
    QByteArray badMagic = ok;
    badMagic[0] = 'X';
    QTest::newRow("bad magic") << badMagic << QList<int>{} << QList<int>{} << QStringLiteral("invalid frame magic");
    QTest::newRow("unknown type is delivered") << plainFrame(200, "{}") << QList<int>{200} << QList<int>{}
                                               << QString();
}

void TestLanConnection::framing()
{
    QFETCH(QByteArray, wire);
    QFETCH(QList<int>, jsonTypes);
    QFETCH(QList<int>, binaryTypes);
    QFETCH(QString, reason);

    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    QSignalSpy json(&host, &LanConnection::jsonReceived);
    QSignalSpy binary(&host, &LanConnection::binaryReceived);
    QSignalSpy gone(&host, &LanConnection::disconnected);
    raw.socket->write(wire);
    if (reason.isEmpty()) {
        QTRY_COMPARE(json.count() + binary.count(), jsonTypes.size() + binaryTypes.size());
        // An end marker proves nothing else is still on its way.
        raw.peer->sendPlain(LanProtocol::Heartbeat, {});
        QTRY_COMPARE(lanConnCountType(json, LanProtocol::Heartbeat), 1);
        json.removeLast();
    } else {
        QTRY_COMPARE(gone.count(), 1);
        QCOMPARE(gone.at(0).at(0).toString(), reason);
    }
    QList<int> seenJson;
    for (const auto &args : json)
        seenJson << int(args.at(0).value<LanProtocol::MessageType>());
    QList<int> seenBinary;
    for (const auto &args : binary)
        seenBinary << int(args.at(0).value<LanProtocol::MessageType>());
    QCOMPARE(seenJson, jsonTypes);
    QCOMPARE(seenBinary, binaryTypes);
    lanConnDrainEvents();
    QCOMPARE(gone.count(), reason.isEmpty() ? 0 : 1);
}

void TestLanConnection::splitReadsDeliverOnce()
{
    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    QSignalSpy json(&host, &LanConnection::jsonReceived);
    const QByteArray frame = LanTestWire::plainFrame(LanProtocol::ListSharesRequest, "{\"split\":true}");
    const QList<qsizetype> cuts = {3, 14, frame.size() - 1};
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        raw.socket->write(frame.mid(at, cut - at));
        at = cut;
        QVERIFY(raw.socket->waitForBytesWritten(30000) || raw.socket->bytesToWrite() == 0);
        QTRY_COMPARE(raw.hostSocket->bytesAvailable(), qint64(0));
        QCOMPARE(json.count(), 0);
    }
    raw.socket->write(frame.mid(at));
    QTRY_COMPARE(json.count(), 1);
    QCOMPARE(json.at(0).at(1).toJsonObject().value(QStringLiteral("split")).toBool(), true);
}

// Once the keys are in, a frame may announce the full 16 MiB; one byte more
// ends the link with the codec's text.
void TestLanConnection::exactLimitIsAccepted()
{
    const QByteArray c2h(32, '\x21');
    const QByteArray h2c(32, '\x42');
    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    QVERIFY(host.setSessionKeys(h2c, c2h));
    QCOMPARE(host.receivePayloadLimit(), qint64(16777216));
    QSignalSpy binary(&host, &LanConnection::binaryReceived);
    QSignalSpy gone(&host, &LanConnection::disconnected);
    raw.socket->write(LanTestWire::sealedFrame(c2h, LanConnection::ClientToHostTag, 0, LanProtocol::FileChunk,
                                               QByteArray(16777216 - LanAead::Overhead, 'z'), 0x2));
    QTRY_COMPARE_WITH_TIMEOUT(binary.count(), 1, 60000);
    QCOMPARE(binary.at(0).at(1).toByteArray().size(), 16777216 - LanAead::Overhead);
    QCOMPARE(gone.count(), 0);
    raw.socket->write(LanTestWire::header(LanProtocol::FileChunk, 0x3, 16777217));
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).toString(),
             QStringLiteral("payload too large type=FileChunk payloadBytes=16777217 max=16777216"));
}

void TestLanConnection::sendLimits()
{
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QSignalSpy error(pair.client.get(), &LanConnection::protocolError);
    QSignalSpy sent(pair.client.get(), &LanConnection::payloadBytesSent);
    QSignalSpy binary(pair.host.get(), &LanConnection::binaryReceived);
    QVERIFY(!pair.client->sendBinary(LanProtocol::FileChunk, QByteArray(16777217, 'a')));
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("送信メッセージが大きすぎます。"));
    QCOMPARE(sent.count(), 0);
    QVERIFY(pair.client->sendBinary(LanProtocol::FileChunk, QByteArray(16777216, 'b')));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toLongLong(), qint64(16777216));
    // Before the keys the host takes no frame that large: it ends the link.
    QSignalSpy hostGone(pair.host.get(), &LanConnection::disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(hostGone.count(), 1, 60000);
    QCOMPARE(binary.count(), 0);

    // Keyed, the largest payload that fits a sealed frame goes through whole.
    LanTestWire::ConnectionPair keyed;
    QVERIFY(keyed.open(false));
    QVERIFY(keyed.key());
    QSignalSpy keyedBinary(keyed.host.get(), &LanConnection::binaryReceived);
    QVERIFY(keyed.client->sendBinary(LanProtocol::FileChunk, QByteArray(16777216 - LanAead::Overhead, 'c')));
    QTRY_COMPARE_WITH_TIMEOUT(keyedBinary.count(), 1, 60000);
    QCOMPARE(keyedBinary.at(0).at(1).toByteArray().size(), 16777216 - LanAead::Overhead);
}

// Both ends send small frames right behind data frames: without TCP_NODELAY
// each waits for the peer's delayed ACK. An outgoing socket is handed over
// before it is connected, when Qt cannot set the option yet.
void TestLanConnection::noDelayOnBothEnds()
{
    const auto noDelay = [](QTcpSocket *socket) {
        int value = 0;
        socklen_t size = sizeof(value);
        if (::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0)
            return -1;
        return value ? 1 : 0;
    };
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    auto *socket = new QTcpSocket;
    LanConnection client(socket, LanConnection::Outgoing);
    socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());
    LanConnection host(server.nextPendingConnection(), LanConnection::Incoming);
    QTRY_VERIFY(client.isOpen());
    QCOMPARE(noDelay(socket), 1);
    QCOMPARE(noDelay(host.findChild<QTcpSocket *>()), 1);
}

void TestLanConnection::sendWhileConnectingFails()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    auto *socket = new QTcpSocket;
    LanConnection client(socket, LanConnection::Outgoing);
    socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket->state() != QAbstractSocket::ConnectedState);
    QVERIFY(!client.sendJson(LanProtocol::Hello, {}));
    QVERIFY(!client.isOpen());
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *accepted = server.nextPendingConnection();
    QTRY_VERIFY(client.isOpen());
    QCOMPARE(accepted->bytesAvailable(), qint64(0));
}

void TestLanConnection::closeMixes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("clientReason");
    QTest::addColumn<QString>("hostReason");

    const QString peerClosed = QStringLiteral("接続が切れました。");
    QTest::newRow("graceful") << QStringLiteral("graceful") << QStringLiteral("bye") << peerClosed;
    QTest::newRow("graceful twice") << QStringLiteral("graceful,graceful") << QStringLiteral("bye") << peerClosed;
    QTest::newRow("abort") << QStringLiteral("abort") << QStringLiteral("stop") << peerClosed;
    QTest::newRow("abort twice") << QStringLiteral("abort,abort") << QStringLiteral("stop") << peerClosed;
    QTest::newRow("graceful then abort") << QStringLiteral("flush,graceful,abort") << QStringLiteral("stop")
                                         << peerClosed;
    QTest::newRow("few MiB to flush") << QStringLiteral("flush,graceful") << QStringLiteral("bye") << peerClosed;
    QTest::newRow("peer closes") << QStringLiteral("hostgraceful") << peerClosed << QStringLiteral("bye");
    QTest::newRow("both close") << QStringLiteral("graceful,hostgraceful") << QStringLiteral("bye")
                                << QStringLiteral("bye");
}

void TestLanConnection::closeMixes()
{
    QFETCH(QString, script);
    QFETCH(QString, clientReason);
    QFETCH(QString, hostReason);

    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key()); // megabyte frames pass only once the keys are in
    QSignalSpy clientGone(pair.client.get(), &LanConnection::disconnected);
    QSignalSpy hostGone(pair.host.get(), &LanConnection::disconnected);
    QSignalSpy hostBinary(pair.host.get(), &LanConnection::binaryReceived);
    qint64 flushed = 0;
    for (const QString &step : script.split(QLatin1Char(','))) {
        if (step == QLatin1String("flush")) {
            for (int i = 0; i < 3; ++i) {
                QVERIFY(pair.client->sendBinary(LanProtocol::FileChunk, QByteArray(1024 * 1024, char('a' + i))));
                flushed += 1024 * 1024;
            }
        } else if (step == QLatin1String("graceful")) {
            pair.client->close(QStringLiteral("bye"), LanProtocol::Graceful, QStringLiteral("test"));
        } else if (step == QLatin1String("abort")) {
            pair.client->close(QStringLiteral("stop"), LanProtocol::Abort, QStringLiteral("test"));
        } else if (step == QLatin1String("hostgraceful")) {
            pair.host->close(QStringLiteral("bye"), LanProtocol::Graceful, QStringLiteral("test"));
        }
        // Sends fail from the moment a close begins.
        if (step == QLatin1String("graceful") || step == QLatin1String("abort"))
            QVERIFY(!pair.client->sendJson(LanProtocol::Cancel, {}));
    }
    QTRY_COMPARE(clientGone.count(), 1);
    QTRY_COMPARE(hostGone.count(), 1);
    lanConnDrainEvents();
    QCOMPARE(clientGone.count(), 1);
    QCOMPARE(hostGone.count(), 1);
    QCOMPARE(clientGone.at(0).at(0).toString(), clientReason);
    QCOMPARE(hostGone.at(0).at(0).toString(), hostReason);
    if (flushed > 0 && !script.contains(QLatin1String("abort"))) {
        qint64 received = 0;
        for (const auto &args : hostBinary)
            received += args.at(1).toByteArray().size();
        QCOMPARE(received, flushed);
    }
}

void TestLanConnection::peerResetIsOneEnding()
{
    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    QSignalSpy gone(&host, &LanConnection::disconnected);
    // A reset instead of an orderly close.
    struct linger hard = {1, 0};
    QCOMPARE(::setsockopt(int(raw.socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard)), 0);
    raw.socket->abort();
    QTRY_COMPARE(gone.count(), 1);
    QVERIFY(!gone.at(0).at(0).toString().isEmpty());
    host.close(QStringLiteral("late"), LanProtocol::Abort, QStringLiteral("test"));
    lanConnDrainEvents();
    QCOMPARE(gone.count(), 1);
    QVERIFY(!host.isOpen());
}

void TestLanConnection::watchdog_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("keptWhileOwnWritesProgress");
    QTest::newRow("recv required") << int(LanProtocol::RecvRequired) << false;
    QTest::newRow("recv or send progress") << int(LanProtocol::RecvOrSendProgress) << true;
}

void TestLanConnection::watchdog()
{
    QFETCH(int, mode);
    QFETCH(bool, keptWhileOwnWritesProgress);

    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    host.setWatchdogMode(LanProtocol::WatchdogMode(mode));
    QSignalSpy gone(&host, &LanConnection::disconnected);

    // The peer stays silent; this end's heartbeat of 15000 ms is written.
    LanClock::advance(15000);
    QTRY_COMPARE(host.lastWriteProgressAgoMs(), qint64(0));
    LanClock::advance(5000); // exactly 20000 ms of silence: not yet
    QCOMPARE(gone.count(), 0);
    LanClock::advance(1000); // 21000 ms of silence, 6000 ms since own progress
    if (keptWhileOwnWritesProgress) {
        QCOMPARE(gone.count(), 0);
        QVERIFY(host.isOpen());
        // Without write progress either, it ends too.
        LanClock::advance(20001);
    }
    QCOMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).toString(), QStringLiteral("通信がタイムアウトしました。"));
    QCOMPARE(host.closeSource(), QStringLiteral("LanConnection::onWatchdog"));
}

void TestLanConnection::watchdogWindow()
{
    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    QSignalSpy gone(&host, &LanConnection::disconnected);
    // Received bytes restart the silence.
    LanClock::advance(10000);
    raw.peer->sendPlain(LanProtocol::Heartbeat, {});
    QTRY_COMPARE(host.lastRecvAgoMs(), qint64(0));
    LanClock::advance(20000);
    QCOMPARE(gone.count(), 0);
    LanClock::advance(1);
    QCOMPARE(gone.count(), 1);
}

void TestLanConnection::heartbeatOnTheClock()
{
    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    LanClock::advance(4999);
    LanClock::advance(1);
    QVERIFY(raw.peer->waitForFrames(1));
    QCOMPARE(LanTestWire::frameType(raw.peer->frames.at(0)), quint16(LanProtocol::Heartbeat));
    QCOMPARE(raw.peer->json(0).value(QStringLiteral("ts")).toInteger(), kLanConnClockStart + 5000);

    // After keying the heartbeat is sealed like every other frame.
    const QByteArray h2c = LanCrypto::randomBytes(32);
    QVERIFY(host.setSessionKeys(h2c, LanCrypto::randomBytes(32)));
    raw.peer->recvKey = h2c;
    LanClock::advance(5000);
    QVERIFY(raw.peer->waitForFrames(2));
    QVERIFY(LanTestWire::frameFlags(raw.peer->frames.at(1)) & 0x1);
    QCOMPARE(raw.peer->json(1).value(QStringLiteral("ts")).toInteger(), kLanConnClockStart + 10000);

    host.close(QString(), LanProtocol::Abort, QStringLiteral("test"));
    LanClock::advance(5000);
    lanConnDrainEvents();
    QCOMPARE(raw.peer->frames.size(), 2);
}

void TestLanConnection::gracefulTimeout_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::newRow("with reason") << QStringLiteral("bye") << QStringLiteral("bye");
    QTest::newRow("without reason") << QString() << QStringLiteral("切断の完了を待てませんでした。");
}

void TestLanConnection::gracefulTimeout()
{
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    raw.peer->reading = false;
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    QSignalSpy gone(&host, &LanConnection::disconnected);
    for (int i = 0; i < 3; ++i)
        QVERIFY(host.sendBinary(LanProtocol::FileChunk, QByteArray(16 * 1024 * 1024 - 64, 'q')));
    host.close(reason, LanProtocol::Graceful, QStringLiteral("test"));
    QVERIFY(!host.isOpen());
    QVERIFY(host.isSocketConnected());
    lanConnDrainEvents();
    QVERIFY(host.bytesToWrite() > 0);
    LanClock::advance(20000);
    QCOMPARE(gone.count(), 0);
    LanClock::advance(1);
    QCOMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).toString(), expected);
    QCOMPARE(host.closeMode(), LanProtocol::Abort);
}

void TestLanConnection::destructionEmitsNothing()
{
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QSignalSpy gone(pair.client.get(), &LanConnection::disconnected);
    QSignalSpy hostGone(pair.host.get(), &LanConnection::disconnected);
    pair.client.reset();
    QCOMPARE(gone.count(), 0);
    QTRY_COMPARE(hostGone.count(), 1);
}

PELMORA_TEST_MAIN(TestLanConnection)
#include "tst_lanconnection.moc"
