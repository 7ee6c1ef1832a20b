#include "TestSupport.h"

#include "LanTestWire.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanFrameOpener.h"

using LanTestWire::Relay;

namespace {
QList<int> lanRecordSeqsOf(const QSignalSpy &spy, quint16 type)
{
    QList<int> seqs;
    for (const QList<QVariant> &args : spy) {
        if (quint16(args.at(0).value<LanProtocol::MessageType>()) == type)
            seqs << args.at(1).toJsonObject().value(QStringLiteral("seq")).toInt();
    }
    return seqs;
}

// A scripted raw client and a keyed host connection on its accepted
// socket; the client seals and opens with the matching keys.
std::unique_ptr<LanConnection> lanRecordKeyedHost(LanTestWire::RawClientPair *raw)
{
    if (!raw->open())
        return nullptr;
    auto host = std::make_unique<LanConnection>(raw->hostSocket, LanConnection::Incoming);
    const QByteArray c2h = LanCrypto::randomBytes(32);
    const QByteArray h2c = LanCrypto::randomBytes(32);
    if (!host->setSessionKeys(h2c, c2h))
        return nullptr;
    raw->peer->sendKey = c2h;
    raw->peer->recvKey = h2c;
    return host;
}

QJsonObject lanRecordSeq(int seq)
{
    QJsonObject body;
    body.insert(QStringLiteral("seq"), seq);
    return body;
}
} // namespace

// The sealed record layer between two live connections, with a relay in the
// middle that tampers with single frames.
class TestLanRecordLayer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void keysInstallOnce();
    void sealedLayoutOnTheWire();
    void rawPeerFramesAreOpened();
    void manipulation_data();
    void manipulation();
    void reflectionToTheClient();
    void plainFrameWithoutKeysWhenSealedArrives();
    void sealedSizeLimit();
    void countersStopBeforeTheLimit();
    void largeFrameInPieces_data();
    void largeFrameInPieces();
    void largeFramesLeaveInOrder();
    void brokenFrameAmongFramesInFlight_data();
    void brokenFrameAmongFramesInFlight();
};

void TestLanRecordLayer::init()
{
    // A frozen clock: no heartbeat or watchdog interferes with the frame counts.
    LanClock::setManualTime(1700000000000);
}

void TestLanRecordLayer::cleanup()
{
    LanClock::useSystemTime();
}

void TestLanRecordLayer::keysInstallOnce()
{
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(!pair.client->hasSessionKeys());
    QVERIFY(!pair.client->setSessionKeys(QByteArray(31, 'a'), QByteArray(32, 'b')));
    QVERIFY(!pair.client->setSessionKeys(QByteArray(32, 'a'), QByteArray()));
    QVERIFY(!pair.client->hasSessionKeys());
    QVERIFY(pair.key());
    // Installing again would restart the counters under the same keys.
    QVERIFY(!pair.client->setSessionKeys(pair.c2hKey, pair.h2cKey));
    QVERIFY(!pair.host->setSessionKeys(LanCrypto::randomBytes(32), LanCrypto::randomBytes(32)));
}

void TestLanRecordLayer::sealedLayoutOnTheWire()
{
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(true));
    QVERIFY(pair.key());
    QSignalSpy hostJson(pair.host.get(), &LanConnection::jsonReceived);
    QSignalSpy clientJson(pair.client.get(), &LanConnection::jsonReceived);

    // No exception for the greeting: every frame after keying is sealed.
    QVERIFY(pair.client->sendJson(LanProtocol::Hello, lanRecordSeq(0)));
    QVERIFY(pair.client->sendBinary(LanProtocol::FileChunk, QByteArray(1000, 'x')));
    QVERIFY(pair.client->sendJson(LanProtocol::ListSharesRequest, lanRecordSeq(2)));
    QVERIFY(pair.host->sendJson(LanProtocol::HelloAck, lanRecordSeq(0)));
    QTRY_COMPARE(hostJson.count(), 2);
    QTRY_COMPARE(clientJson.count(), 1);

    const QList<QByteArray> &c2h = pair.relay->captured[int(Relay::Direction::ClientToHost)];
    const QList<QByteArray> &h2c = pair.relay->captured[int(Relay::Direction::HostToClient)];
    QCOMPARE(c2h.size(), 3);
    QCOMPARE(h2c.size(), 1);
    for (int i = 0; i < c2h.size(); ++i) {
        const QByteArray &frame = c2h.at(i);
        QVERIFY(LanTestWire::frameFlags(frame) & 0x1);
        QCOMPARE(qFromBigEndian<quint16>(frame.constData() + 4), quint16(2));
        QByteArray plain;
        QByteArray tag;
        quint64 counter = 99;
        QVERIFY(LanTestWire::openSealed(pair.c2hKey, frame, &plain, &tag, &counter));
        QCOMPARE(tag, QByteArray("C2H0"));
        QCOMPARE(counter, quint64(i));
        // The length counts nonce, ciphertext and tag.
        QCOMPARE(qFromBigEndian<quint32>(frame.constData() + 10), quint32(plain.size() + 28));
        // The plaintext never appears on the wire.
        if (i == 1) {
            QCOMPARE(plain, QByteArray(1000, 'x'));
            QVERIFY(LanTestWire::frameFlags(frame) & 0x2);
            QVERIFY(!frame.contains(QByteArray(32, 'x')));
        }
        // The other direction's key does not open it.
        QVERIFY(!LanTestWire::openSealed(pair.h2cKey, frame, &plain));
    }
    QByteArray plain;
    QByteArray tag;
    quint64 counter = 99;
    QVERIFY(LanTestWire::openSealed(pair.h2cKey, h2c.at(0), &plain, &tag, &counter));
    QCOMPARE(tag, QByteArray("H2C0"));
    QCOMPARE(counter, quint64(0));
}

void TestLanRecordLayer::rawPeerFramesAreOpened()
{
    LanTestWire::RawClientPair raw;
    const std::unique_ptr<LanConnection> keyed = lanRecordKeyedHost(&raw);
    QVERIFY(keyed);
    LanConnection &host = *keyed;
    QSignalSpy json(&host, &LanConnection::jsonReceived);
    QSignalSpy gone(&host, &LanConnection::disconnected);
    for (int i = 0; i < 3; ++i)
        raw.peer->sendSealed(LanProtocol::ListSharesRequest, lanRecordSeq(i));
    QTRY_COMPARE(json.count(), 3);
    QCOMPARE(lanRecordSeqsOf(json, LanProtocol::ListSharesRequest), QList<int>({0, 1, 2}));
    QCOMPARE(gone.count(), 0);

    QVERIFY(host.sendJson(LanProtocol::ListSharesResponse, lanRecordSeq(7)));
    QVERIFY(raw.peer->waitForFrames(1));
    quint16 type = 0;
    QCOMPARE(raw.peer->json(0, &type).value(QStringLiteral("seq")).toInt(), 7);
    QCOMPARE(type, quint16(LanProtocol::ListSharesResponse));
}

void TestLanRecordLayer::manipulation_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QByteArray>("inject");
    QTest::addColumn<int>("clientFrames");
    QTest::addColumn<QList<int>>("delivered");
    QTest::addColumn<bool>("closes");

    const int c2h = int(Relay::Direction::ClientToHost);
    const int h2c = int(Relay::Direction::HostToClient);
    const QByteArray none;
    const QByteArray plainRequest
        = LanTestWire::plainFrame(LanProtocol::ListSharesRequest, LanTestWire::jsonBytes(lanRecordSeq(99)));
    const QByteArray plainHeartbeat
        = LanTestWire::plainFrame(LanProtocol::Heartbeat, LanTestWire::jsonBytes(QJsonObject()));
    QJsonObject errorBody;
    errorBody.insert(QStringLiteral("code"), QStringLiteral("io_error"));
    const QByteArray plainError = LanTestWire::plainFrame(LanProtocol::Error, LanTestWire::jsonBytes(errorBody));
    const auto row = [&](const char *name, int direction, int index, Relay::Action action, int offset, int mask,
                         const QByteArray &inject, int clientFrames, QList<int> delivered, bool closes) {
        QTest::newRow(name) << direction << index << int(action) << offset << mask << inject << clientFrames
                            << delivered << closes;
    };
    row("untouched", c2h, -1, Relay::Action::Pass, 0, 1, none, 4, {0, 1, 2, 3}, false);
    row("flipped version byte", c2h, 1, Relay::Action::FlipByte, 5, 1, none, 4, {0}, true);
    row("flipped type byte", c2h, 1, Relay::Action::FlipByte, 7, 1, none, 4, {0}, true);
    row("flipped sealed flag", c2h, 1, Relay::Action::FlipByte, 9, 1, none, 4, {0}, true);
    row("flipped binary flag", c2h, 1, Relay::Action::FlipByte, 9, 2, none, 4, {0}, true);
    row("flipped direction tag byte", c2h, 1, Relay::Action::FlipByte, 14, 1, none, 4, {0}, true);
    row("flipped counter byte", c2h, 1, Relay::Action::FlipByte, 25, 1, none, 4, {0}, true);
    row("flipped ciphertext byte", c2h, 1, Relay::Action::FlipByte, 27, 1, none, 4, {0}, true);
    row("flipped tag byte", c2h, 1, Relay::Action::FlipByte, -1, 0x80, none, 4, {0}, true);
    row("length plus one", c2h, 0, Relay::Action::LengthPlusOne, 0, 1, none, 4, {}, true);
    row("length minus one", c2h, 0, Relay::Action::LengthMinusOne, 0, 1, none, 4, {}, true);
    row("replayed frame", c2h, 1, Relay::Action::Replay, 0, 1, none, 4, {0, 1}, true);
    row("dropped frame", c2h, 1, Relay::Action::Drop, 0, 1, none, 4, {0}, true);
    row("two swapped frames", c2h, 1, Relay::Action::HoldForSwap, 0, 1, none, 4, {0}, true);
    row("first frame dropped", c2h, 0, Relay::Action::Drop, 0, 1, none, 4, {}, true);
    row("reflected to its sender", h2c, 0, Relay::Action::Reflect, 0, 1, none, 0, {}, true);
    row("plain request injected", c2h, 1, Relay::Action::InjectBefore, 0, 1, plainRequest, 4, {0}, true);
    row("plain request before any sealed frame", c2h, 0, Relay::Action::InjectBefore, 0, 1, plainRequest, 4, {},
        true);
    row("plain heartbeat after a sealed frame", c2h, 1, Relay::Action::InjectBefore, 0, 1, plainHeartbeat, 4, {0},
        true);
    row("plain error after a sealed frame", c2h, 1, Relay::Action::InjectBefore, 0, 1, plainError, 4, {0}, true);
    row("plain heartbeat before the first sealed frame", c2h, 0, Relay::Action::InjectBefore, 0, 1, plainHeartbeat,
        4, {0, 1, 2, 3}, false);
    row("plain error before the first sealed frame", c2h, 0, Relay::Action::InjectBefore, 0, 1, plainError, 4,
        {0, 1, 2, 3}, false);
}

void TestLanRecordLayer::manipulation()
{
    QFETCH(int, direction);
    QFETCH(int, index);
    QFETCH(int, action);
    QFETCH(int, offset);
    QFETCH(int, mask);
    QFETCH(QByteArray, inject);
    QFETCH(int, clientFrames);
    QFETCH(QList<int>, delivered);
    QFETCH(bool, closes);

    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(true));
    QVERIFY(pair.key());
    Relay::Rule rule;
    rule.direction = Relay::Direction(direction);
    rule.index = index;
    rule.action = Relay::Action(action);
    rule.offset = offset;
    rule.mask = char(mask);
    rule.inject = inject;
    pair.relay->rules << rule;

    QSignalSpy hostJson(pair.host.get(), &LanConnection::jsonReceived);
    QSignalSpy hostBinary(pair.host.get(), &LanConnection::binaryReceived);
    QSignalSpy hostGone(pair.host.get(), &LanConnection::disconnected);
    QSignalSpy hostError(pair.host.get(), &LanConnection::protocolError);
    QSignalSpy clientJson(pair.client.get(), &LanConnection::jsonReceived);

    if (rule.direction == Relay::Direction::HostToClient)
        QVERIFY(pair.host->sendJson(LanProtocol::ListSharesResponse, lanRecordSeq(50)));
    for (int i = 0; i < clientFrames; ++i)
        QVERIFY(pair.client->sendJson(LanProtocol::ListSharesRequest, lanRecordSeq(i)));
    // A last untouched frame after the manipulated ones: a length change
    // swallows bytes of it, and nothing behind a fault may arrive.
    if (clientFrames > 0)
        QVERIFY(pair.client->sendJson(LanProtocol::ListSharesRequest, lanRecordSeq(clientFrames)));

    if (closes) {
        QTRY_COMPARE(hostGone.count(), 1);
        QCOMPARE(hostGone.at(0).at(0).toString(), QStringLiteral("decrypt"));
        QCOMPARE(hostError.count(), 1);
        QCOMPARE(hostError.at(0).at(0).toString(), QStringLiteral("メッセージの復号に失敗しました。"));
        // The client learns of the end through its socket; it stays one ending.
        QSignalSpy clientGone(pair.client.get(), &LanConnection::disconnected);
        QTRY_VERIFY(!pair.client->isOpen() || clientGone.count() == 1);
    } else {
        QTRY_COMPARE(lanRecordSeqsOf(hostJson, LanProtocol::ListSharesRequest).size(), delivered.size() + 1);
        QCOMPARE(hostGone.count(), 0);
        QCOMPARE(hostError.count(), 0);
        delivered << clientFrames;
    }
    QCOMPARE(lanRecordSeqsOf(hostJson, LanProtocol::ListSharesRequest), delivered);
    QCOMPARE(hostBinary.count(), 0);
    // The reflected frame never reached the client either.
    if (rule.action == Relay::Action::Reflect)
        QCOMPARE(clientJson.count(), 0);
}

void TestLanRecordLayer::reflectionToTheClient()
{
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(true));
    QVERIFY(pair.key());
    Relay::Rule rule;
    rule.direction = Relay::Direction::ClientToHost;
    rule.index = 0;
    rule.action = Relay::Action::Reflect;
    pair.relay->rules << rule;
    QSignalSpy clientJson(pair.client.get(), &LanConnection::jsonReceived);
    QSignalSpy clientGone(pair.client.get(), &LanConnection::disconnected);
    QSignalSpy hostJson(pair.host.get(), &LanConnection::jsonReceived);
    QVERIFY(pair.client->sendJson(LanProtocol::ListSharesRequest, lanRecordSeq(0)));
    QTRY_COMPARE(clientGone.count(), 1);
    QCOMPARE(clientGone.at(0).at(0).toString(), QStringLiteral("decrypt"));
    QCOMPARE(clientJson.count(), 0);
    QCOMPARE(hostJson.count(), 0);
}

void TestLanRecordLayer::plainFrameWithoutKeysWhenSealedArrives()
{
    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    QSignalSpy json(&host, &LanConnection::jsonReceived);
    QSignalSpy gone(&host, &LanConnection::disconnected);
    QSignalSpy error(&host, &LanConnection::protocolError);
    raw.peer->sendKey = LanCrypto::randomBytes(32);
    raw.peer->sendSealed(LanProtocol::ListSharesRequest, lanRecordSeq(0));
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).toString(), QStringLiteral("decrypt"));
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("暗号化メッセージを復号できません。"));
    QCOMPARE(json.count(), 0);
}

void TestLanRecordLayer::sealedSizeLimit()
{
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key());
    QSignalSpy error(pair.client.get(), &LanConnection::protocolError);
    QSignalSpy binary(pair.host.get(), &LanConnection::binaryReceived);
    // A sealed frame keeps the 16 MiB payload limit: 28 bytes of it are the
    // record's nonce and tag.
    QVERIFY(!pair.client->sendBinary(LanProtocol::FileChunk, QByteArray(16 * 1024 * 1024 - 27, 'a')));
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("送信メッセージが大きすぎます。"));
    QVERIFY(pair.client->isOpen());
    QVERIFY(pair.client->sendBinary(LanProtocol::FileChunk, QByteArray(16 * 1024 * 1024 - 28, 'b')));
    QTRY_COMPARE_WITH_TIMEOUT(binary.count(), 1, 30000);
    QCOMPARE(binary.at(0).at(1).toByteArray().size(), 16 * 1024 * 1024 - 28);
}

void TestLanRecordLayer::countersStopBeforeTheLimit()
{
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key());
    // Both ends just below the last usable counter.
    pair.client->m_sendCounter = LanConnection::MaxSealedRecords - 2;
    pair.host->m_recvCounter = LanConnection::MaxSealedRecords - 2;
    QSignalSpy hostJson(pair.host.get(), &LanConnection::jsonReceived);
    QSignalSpy clientGone(pair.client.get(), &LanConnection::disconnected);
    QSignalSpy clientError(pair.client.get(), &LanConnection::protocolError);
    QVERIFY(pair.client->sendJson(LanProtocol::ListSharesRequest, lanRecordSeq(1)));
    QTRY_COMPARE(hostJson.count(), 1);
    // The next record would reach the limit: the link ends instead.
    QVERIFY(!pair.client->sendJson(LanProtocol::ListSharesRequest, lanRecordSeq(2)));
    QCOMPARE(clientError.count(), 1);
    QCOMPARE(clientGone.count(), 1);
    QVERIFY(!pair.client->isOpen());

    // A receiver at the limit refuses whatever comes.
    LanTestWire::ConnectionPair second;
    QVERIFY(second.open(false));
    QVERIFY(second.key());
    second.host->m_recvCounter = LanConnection::MaxSealedRecords - 1;
    second.client->m_sendCounter = 0;
    QSignalSpy secondGone(second.host.get(), &LanConnection::disconnected);
    QSignalSpy secondJson(second.host.get(), &LanConnection::jsonReceived);
    QVERIFY(second.client->sendJson(LanProtocol::ListSharesRequest, lanRecordSeq(3)));
    QTRY_COMPARE(secondGone.count(), 1);
    QCOMPARE(secondGone.at(0).at(0).toString(), QStringLiteral("decrypt"));
    QCOMPARE(secondJson.count(), 0);
}

void TestLanRecordLayer::largeFrameInPieces_data()
{
    // offset: the byte flipped in the large frame (negative from its end),
    // or none.
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("delivered");
    constexpr int none = INT_MIN;
    QTest::newRow("untouched") << none << true;
    QTest::newRow("header length byte") << 13 << false;
    QTest::newRow("ciphertext in the first piece") << 100 << false;
    QTest::newRow("ciphertext in the middle") << 300 * 1024 << false;
    QTest::newRow("ciphertext in the last piece") << -20 << false;
    QTest::newRow("tag") << -1 << false;
}

// A large sealed frame is opened while its pieces come in: what arrives
// whole, checked, is delivered once; a byte changed anywhere, also in a
// piece already decrypted, ends the link with nothing of it delivered.
void TestLanRecordLayer::largeFrameInPieces()
{
    QFETCH(int, offset);
    QFETCH(bool, delivered);
    LanTestWire::RawClientPair raw;
    const std::unique_ptr<LanConnection> keyed = lanRecordKeyedHost(&raw);
    QVERIFY(keyed);
    LanConnection &host = *keyed;
    const QByteArray c2h = raw.peer->sendKey;
    QSignalSpy binary(&host, &LanConnection::binaryReceived);
    QSignalSpy json(&host, &LanConnection::jsonReceived);
    QSignalSpy gone(&host, &LanConnection::disconnected);

    QByteArray plain(1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 131 + (i >> 9));
    // A small frame first, the large one, then another small one behind it.
    QByteArray wire = LanTestWire::sealedFrame(c2h, LanConnection::ClientToHostTag, 0, LanProtocol::Heartbeat,
                                               LanTestWire::jsonBytes(lanRecordSeq(1)));
    const qsizetype largeStart = wire.size();
    const QByteArray large = LanTestWire::sealedFrame(c2h, LanConnection::ClientToHostTag, 1, LanProtocol::FileChunk,
                                                      plain, 0x2);
    QVERIFY(!large.isEmpty());
    wire += large;
    wire += LanTestWire::sealedFrame(c2h, LanConnection::ClientToHostTag, 2, LanProtocol::ListSharesRequest,
                                     LanTestWire::jsonBytes(lanRecordSeq(2)));
    if (offset != INT_MIN) {
        const qsizetype at = largeStart + (offset >= 0 ? offset : large.size() + offset);
        wire[at] = char(wire.at(at) ^ 0x10);
    }

    // Pieces of 64 KiB, each taken in by the host before the next is written.
    const QList<qsizetype> frameEnds = {largeStart, largeStart + large.size(), wire.size()};
    bool sawPartial = false;
    for (qsizetype at = 0; at < wire.size() && gone.isEmpty(); at += 64 * 1024) {
        const qsizetype written = std::min(wire.size(), at + 64 * 1024);
        raw.socket->write(wire.mid(at, written - at));
        qsizetype consumed = 0;
        for (const qsizetype end : frameEnds) {
            if (written >= end)
                consumed = end;
        }
        // Every byte written is held by the host: in its receive buffer or
        // in the buffer of the large frame coming in.
        QTRY_VERIFY_WITH_TIMEOUT(!gone.isEmpty()
                                     || host.m_receiveBuffer.size() + (host.m_opener ? host.m_opener->heldBytes() : 0)
                                         == written - consumed,
                                 60000);
        sawPartial = sawPartial || (host.m_opener && host.m_opener->receiving());
    }
    if (delivered) {
        QTRY_COMPARE_WITH_TIMEOUT(json.count(), 2, 60000);
        QCOMPARE(binary.count(), 1);
        QCOMPARE(binary.at(0).at(1).toByteArray(), plain);
        QCOMPARE(gone.count(), 0);
        // The large frame was indeed opened while it came in.
        QVERIFY(sawPartial);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 60000);
        QCOMPARE(gone.at(0).at(0).toString(), QStringLiteral("decrypt"));
        QCOMPARE(binary.count(), 0);
        QCOMPARE(json.count(), 1); // only the frame before it
        QVERIFY(!host.m_opener || !host.m_opener->hasQueued());
    }
}

// Large frames are sealed on a thread of their own while the sender goes on;
// a frame sent right behind one, and a close right after it, still leave in
// counter order, so the peer opens and delivers everything as it was sent.
// The cipher threads stop with the connections.
void TestLanRecordLayer::largeFramesLeaveInOrder()
{
    const int threadsBefore = LanTestWire::threadCount();
    {
        LanTestWire::ConnectionPair pair;
        QVERIFY(pair.open(false));
        QVERIFY(pair.key());
        QStringList order;
        QList<QByteArray> received;
        connect(pair.host.get(), &LanConnection::binaryReceived, this,
                [&](LanProtocol::MessageType, const QByteArray &bytes) {
                    order << QStringLiteral("data");
                    received << bytes;
                });
        connect(pair.host.get(), &LanConnection::jsonReceived, this,
                [&](LanProtocol::MessageType, const QJsonObject &body) {
                    order << QStringLiteral("seq %1").arg(body.value(QStringLiteral("seq")).toInt());
                });
        QSignalSpy hostGone(pair.host.get(), &LanConnection::disconnected);
        QList<QByteArray> sent;
        constexpr qsizetype chunk = 3 * 1024 * 1024 + 5;
        for (int i = 0; i < 4; ++i) {
            QByteArray frame = pair.client->takeBinaryFrame(chunk);
            char *payload = frame.data() + LanConnection::BinaryFramePayloadOffset;
            for (qsizetype at = 0; at < chunk; ++at)
                payload[at] = char(at * 7 + i * 13 + (at >> 11));
            sent << QByteArray(payload, chunk);
            QVERIFY(pair.client->sendBinaryFrame(LanProtocol::FileChunk, std::move(frame), chunk));
            // Being sealed or in the socket's buffer: waiting to be written.
            QVERIFY(pair.client->bytesToWrite() >= chunk);
            if (i < 3)
                QVERIFY(pair.client->sendJson(LanProtocol::ListSharesRequest, lanRecordSeq(i)));
        }
        pair.client->close(QStringLiteral("done"), LanProtocol::Graceful, QStringLiteral("test"));
        QTRY_COMPARE_WITH_TIMEOUT(hostGone.count(), 1, 60000);
        QCOMPARE(order, QStringList({QStringLiteral("data"), QStringLiteral("seq 0"), QStringLiteral("data"),
                                     QStringLiteral("seq 1"), QStringLiteral("data"), QStringLiteral("seq 2"),
                                     QStringLiteral("data")}));
        QCOMPARE(received.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i)
            QVERIFY2(received.at(i) == sent.at(i), qPrintable(QString::number(i)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(LanTestWire::threadCount() <= threadsBefore, 60000);
}

void TestLanRecordLayer::brokenFrameAmongFramesInFlight_data()
{
    // broken: the large frame (of five) with a changed byte, or -1.
    QTest::addColumn<int>("broken");
    QTest::newRow("none") << -1;
    QTest::newRow("first") << 0;
    QTest::newRow("third") << 2;
    QTest::newRow("last") << 4;
}

// Large frames are opened two at a time, several set aside while the next
// ones come in, with small frames between them: everything is delivered in
// the order sent, and a frame that does not check out ends the link with
// nothing delivered from it on, also not frames behind it that checked out
// before it did.
void TestLanRecordLayer::brokenFrameAmongFramesInFlight()
{
    QFETCH(int, broken);
    LanTestWire::RawClientPair raw;
    const std::unique_ptr<LanConnection> keyed = lanRecordKeyedHost(&raw);
    QVERIFY(keyed);
    LanConnection &host = *keyed;
    const QByteArray c2h = raw.peer->sendKey;
    QStringList order;
    connect(&host, &LanConnection::binaryReceived, this, [&](LanProtocol::MessageType, const QByteArray &bytes) {
        order << QStringLiteral("data %1").arg(int(bytes.at(0)));
    });
    connect(&host, &LanConnection::jsonReceived, this, [&](LanProtocol::MessageType, const QJsonObject &body) {
        order << QStringLiteral("seq %1").arg(body.value(QStringLiteral("seq")).toInt());
    });
    QSignalSpy gone(&host, &LanConnection::disconnected);

    QByteArray wire;
    QStringList expected;
    quint64 counter = 0;
    for (int i = 0; i < 5; ++i) {
        QByteArray plain(512 * 1024 + i, char(i));
        QByteArray large = LanTestWire::sealedFrame(c2h, LanConnection::ClientToHostTag, counter++,
                                                    LanProtocol::FileChunk, plain, 0x2);
        QVERIFY(!large.isEmpty());
        if (i == broken)
            large[large.size() / 2] = char(large.at(large.size() / 2) ^ 0x01);
        wire += large;
        wire += LanTestWire::sealedFrame(c2h, LanConnection::ClientToHostTag, counter++, LanProtocol::ListSharesRequest,
                                         LanTestWire::jsonBytes(lanRecordSeq(i)));
        if (broken < 0 || i < broken)
            expected << QStringLiteral("data %1").arg(i) << QStringLiteral("seq %1").arg(i);
    }
    // All of it at once: the host takes frame after frame while the ones
    // before are still being opened.
    raw.socket->write(wire);
    if (broken < 0) {
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), expected.size(), 60000);
        QCOMPARE(gone.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 60000);
        QCOMPARE(gone.at(0).at(0).toString(), QStringLiteral("decrypt"));
    }
    QCOMPARE(order, expected);
}

PELMORA_TEST_MAIN(TestLanRecordLayer)
#include "tst_lanrecordlayer.moc"
