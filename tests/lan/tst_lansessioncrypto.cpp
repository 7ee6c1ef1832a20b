#include "TestSupport.h"

#include "LanTestWire.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanSessionCrypto.h"

namespace {
// One side of a pairing exchange as the protocol runs it.
struct LanPairParty
{
    QString id;
    QByteArray privateKey;
    QByteArray publicKey;
    QByteArray nonce;

    explicit LanPairParty(const QString &deviceId)
        : id(deviceId)
        , nonce(LanCrypto::randomBytes(32))
    {
        LanCrypto::x25519Generate(&privateKey, &publicKey);
    }
};

struct LanPairOutcome
{
    QByteArray transcript;
    QString code;
    QByteArray secret;
};

// What one end computes from the values it saw on the wire.
LanPairOutcome lanPairCompute(LanPairParty *self, const QString &clientId, const QString &hostId,
                              const QByteArray &clientPublic, const QByteArray &hostPublic,
                              const QByteArray &clientNonce, const QByteArray &hostNonce, const QByteArray &peerPublic)
{
    LanPairOutcome out;
    out.transcript = LanSessionCrypto::pairTranscript(clientId, hostId, clientPublic, hostPublic, clientNonce, hostNonce);
    out.code = LanSessionCrypto::pairCode(out.transcript);
    LanSessionCrypto::pairSecret(&self->privateKey, peerPublic, clientNonce, hostNonce, out.transcript, &out.secret);
    return out;
}
} // namespace

// The derivations behind authentication and pairing without a secret on the wire.
class TestLanSessionCrypto : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { LanClock::useSystemTime(); }
    void proofs();
    void proofInputs_data();
    void proofInputs();
    void directionKeysCarryAConnection();
    void pairingBothEndsAgree();
    void pairingTamper_data();
    void pairingTamper();
    void manInTheMiddleSeesTwoCodes();
    void badPairingInputs();
};

void TestLanSessionCrypto::proofs()
{
    const QByteArray secret = LanCrypto::randomBytes(32);
    const QByteArray nc = LanCrypto::randomBytes(32);
    const QByteArray ns = LanCrypto::randomBytes(32);
    const QByteArray server = LanSessionCrypto::serverProof(secret, nc, ns);
    const QByteArray client = LanSessionCrypto::clientProof(secret, nc, ns);
    QCOMPARE(server.size(), 32);
    QVERIFY(server != client);
    QVERIFY(server != LanSessionCrypto::serverProof(secret, ns, nc));
    QVERIFY(LanSessionCrypto::proofMatches(server, LanSessionCrypto::serverProof(secret, nc, ns)));
    QVERIFY(!LanSessionCrypto::proofMatches(server, client));
    QVERIFY(!LanSessionCrypto::proofMatches(server, server.left(31)));
    QVERIFY(!LanSessionCrypto::proofMatches(QByteArray(), QByteArray()));
    // A secret other than the peer's gives another proof.
    QVERIFY(!LanSessionCrypto::proofMatches(server, LanSessionCrypto::serverProof(LanCrypto::randomBytes(32), nc, ns)));
}

void TestLanSessionCrypto::proofInputs_data()
{
    QTest::addColumn<int>("secretSize");
    QTest::addColumn<int>("clientNonceSize");
    QTest::addColumn<int>("serverNonceSize");
    QTest::addColumn<bool>("ok");
    QTest::newRow("all right") << 32 << 32 << 32 << true;
    QTest::newRow("no secret") << 0 << 32 << 32 << false;
    QTest::newRow("short client nonce") << 32 << 31 << 32 << false;
    QTest::newRow("long server nonce") << 32 << 32 << 33 << false;
    QTest::newRow("empty nonces") << 32 << 0 << 0 << false;
}

void TestLanSessionCrypto::proofInputs()
{
    QFETCH(int, secretSize);
    QFETCH(int, clientNonceSize);
    QFETCH(int, serverNonceSize);
    QFETCH(bool, ok);
    const QByteArray secret = LanCrypto::randomBytes(secretSize);
    const QByteArray nc = LanCrypto::randomBytes(clientNonceSize);
    const QByteArray ns = LanCrypto::randomBytes(serverNonceSize);
    QCOMPARE(!LanSessionCrypto::serverProof(secret, nc, ns).isEmpty(), ok);
    QCOMPARE(!LanSessionCrypto::clientProof(secret, nc, ns).isEmpty(), ok);
    QByteArray c2h = "untouched";
    QByteArray h2c = "untouched";
    QCOMPARE(LanSessionCrypto::deriveDirectionKeys(secret, nc, ns, &c2h, &h2c), ok);
    if (!ok) {
        QCOMPARE(c2h, QByteArray("untouched"));
        QCOMPARE(h2c, QByteArray("untouched"));
    }
}

void TestLanSessionCrypto::directionKeysCarryAConnection()
{
    LanClock::setManualTime(1700000000000);
    const QByteArray secret = LanCrypto::randomBytes(32);
    const QByteArray nc = LanCrypto::randomBytes(32);
    const QByteArray ns = LanCrypto::randomBytes(32);
    QByteArray clientC2h, clientH2c, hostC2h, hostH2c;
    QVERIFY(LanSessionCrypto::deriveDirectionKeys(secret, nc, ns, &clientC2h, &clientH2c));
    QVERIFY(LanSessionCrypto::deriveDirectionKeys(secret, nc, ns, &hostC2h, &hostH2c));
    QCOMPARE(clientC2h, hostC2h);
    QCOMPARE(clientH2c, hostH2c);
    QVERIFY(clientC2h != clientH2c);
    QVERIFY(clientC2h != LanCrypto::deriveSessionKey(secret, nc, ns));

    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(true));
    // The client seals with c2h, the host with h2c.
    QVERIFY(pair.client->setSessionKeys(clientC2h, clientH2c));
    QVERIFY(pair.host->setSessionKeys(hostH2c, hostC2h));
    QSignalSpy hostJson(pair.host.get(), &LanConnection::jsonReceived);
    QSignalSpy clientJson(pair.client.get(), &LanConnection::jsonReceived);
    QVERIFY(pair.client->sendJson(LanProtocol::ListSharesRequest, {}));
    QVERIFY(pair.host->sendJson(LanProtocol::ListSharesResponse, {}));
    QTRY_COMPARE(hostJson.count(), 1);
    QTRY_COMPARE(clientJson.count(), 1);
    // Neither the secret nor a key shows up in what crossed the wire.
    for (const QList<QByteArray> &frames : pair.relay->captured) {
        for (const QByteArray &frame : frames) {
            for (const QByteArray &needle : {secret, clientC2h, clientH2c})
                QVERIFY(!frame.contains(needle.left(16)));
        }
    }
}

void TestLanSessionCrypto::pairingBothEndsAgree()
{
    LanPairParty client(QStringLiteral("client-id"));
    LanPairParty host(QStringLiteral("ホスト"));
    const QByteArray commit = LanSessionCrypto::pairCommitment(client.publicKey, client.nonce);
    QCOMPARE(commit.size(), 32);
    // The host checks the reveal against the commitment it got first.
    QCOMPARE(LanSessionCrypto::pairCommitment(client.publicKey, client.nonce), commit);

    const LanPairOutcome c = lanPairCompute(&client, client.id, host.id, client.publicKey, host.publicKey, client.nonce,
                                            host.nonce, host.publicKey);
    const LanPairOutcome h = lanPairCompute(&host, client.id, host.id, client.publicKey, host.publicKey, client.nonce,
                                            host.nonce, client.publicKey);
    QCOMPARE(c.transcript, h.transcript);
    QCOMPARE(c.code, h.code);
    QCOMPARE(c.code.size(), 6);
    QCOMPARE(c.secret.size(), 32);
    QCOMPARE(c.secret, h.secret);
    // Private keys are gone once used.
    QVERIFY(client.privateKey.isEmpty());
    QVERIFY(host.privateKey.isEmpty());
    // Key confirmation in both directions.
    const QByteArray hostConfirm = LanSessionCrypto::hostConfirm(h.secret, h.transcript);
    const QByteArray clientConfirm = LanSessionCrypto::clientConfirm(c.secret, c.transcript);
    QVERIFY(LanSessionCrypto::proofMatches(LanSessionCrypto::hostConfirm(c.secret, c.transcript), hostConfirm));
    QVERIFY(LanSessionCrypto::proofMatches(LanSessionCrypto::clientConfirm(h.secret, h.transcript), clientConfirm));
    QVERIFY(hostConfirm != clientConfirm);
    // Nothing on the wire (keys, nonces, commitment, confirmations) is the secret.
    for (const QByteArray &wire : {client.publicKey, host.publicKey, client.nonce, host.nonce, commit, hostConfirm,
                                   clientConfirm}) {
        QVERIFY(wire != c.secret);
        QVERIFY(QByteArray::fromBase64(wire.toBase64()) != c.secret);
    }
}

void TestLanSessionCrypto::pairingTamper_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caughtBy");
    QTest::newRow("client public key") << "clientPublic" << "commitment";
    QTest::newRow("client nonce") << "clientNonce" << "commitment";
    QTest::newRow("commitment") << "commit" << "commitment";
    QTest::newRow("host public key") << "hostPublic" << "confirmation";
    QTest::newRow("host nonce") << "hostNonce" << "confirmation";
    QTest::newRow("host confirmation") << "hostConfirm" << "confirmation";
}

void TestLanSessionCrypto::pairingTamper()
{
    QFETCH(QString, field);
    QFETCH(QString, caughtBy);
    LanPairParty client(QStringLiteral("c"));
    LanPairParty host(QStringLiteral("h"));
    const auto flipped = [](QByteArray bytes) {
        bytes[5] = char(bytes[5] ^ 0x40);
        return bytes;
    };
    // What the host receives from the client, and the client from the host.
    QByteArray commitSeen = LanSessionCrypto::pairCommitment(client.publicKey, client.nonce);
    QByteArray clientPublicSeen = client.publicKey;
    QByteArray clientNonceSeen = client.nonce;
    QByteArray hostPublicSeen = host.publicKey;
    QByteArray hostNonceSeen = host.nonce;
    if (field == QLatin1String("commit"))
        commitSeen = flipped(commitSeen);
    if (field == QLatin1String("clientPublic"))
        clientPublicSeen = flipped(clientPublicSeen);
    if (field == QLatin1String("clientNonce"))
        clientNonceSeen = flipped(clientNonceSeen);
    if (field == QLatin1String("hostPublic"))
        hostPublicSeen = flipped(hostPublicSeen);
    if (field == QLatin1String("hostNonce"))
        hostNonceSeen = flipped(hostNonceSeen);

    const bool commitOk = LanSessionCrypto::pairCommitment(clientPublicSeen, clientNonceSeen) == commitSeen;
    QCOMPARE(commitOk, caughtBy != QLatin1String("commitment"));
    if (!commitOk)
        return;

    const LanPairOutcome c = lanPairCompute(&client, client.id, host.id, client.publicKey, hostPublicSeen,
                                            client.nonce, hostNonceSeen, hostPublicSeen);
    const LanPairOutcome h = lanPairCompute(&host, client.id, host.id, clientPublicSeen, host.publicKey,
                                            clientNonceSeen, host.nonce, clientPublicSeen);
    QByteArray hostConfirm = LanSessionCrypto::hostConfirm(h.secret, h.transcript);
    if (field == QLatin1String("hostConfirm"))
        hostConfirm = flipped(hostConfirm);
    // The client checks the host's confirmation before it stores anything.
    const QByteArray expected = c.secret.isEmpty() ? QByteArray() : LanSessionCrypto::hostConfirm(c.secret, c.transcript);
    QVERIFY(!LanSessionCrypto::proofMatches(expected, hostConfirm));
}

void TestLanSessionCrypto::manInTheMiddleSeesTwoCodes()
{
    // A relay that pairs with each side itself.
    LanPairParty client(QStringLiteral("c"));
    LanPairParty host(QStringLiteral("h"));
    LanPairParty towardClient(QStringLiteral("h"));
    LanPairParty towardHost(QStringLiteral("c"));
    const LanPairOutcome c = lanPairCompute(&client, client.id, host.id, client.publicKey, towardClient.publicKey,
                                            client.nonce, towardClient.nonce, towardClient.publicKey);
    const LanPairOutcome h = lanPairCompute(&host, client.id, host.id, towardHost.publicKey, host.publicKey,
                                            towardHost.nonce, host.nonce, towardHost.publicKey);
    QVERIFY(c.transcript != h.transcript);
    QVERIFY(c.secret != h.secret);
    // The two codes differ but for a one-in-a-million coincidence, which the
    // commitment keeps the relay from steering towards.
    QVERIFY(c.code != h.code);
}

void TestLanSessionCrypto::badPairingInputs()
{
    LanPairParty client(QStringLiteral("c"));
    LanPairParty host(QStringLiteral("h"));
    QVERIFY(LanSessionCrypto::pairCommitment(client.publicKey.left(31), client.nonce).isEmpty());
    QVERIFY(LanSessionCrypto::pairCommitment(client.publicKey, client.nonce + 'x').isEmpty());
    QVERIFY(LanSessionCrypto::pairTranscript(QString(), host.id, client.publicKey, host.publicKey, client.nonce,
                                             host.nonce)
                .isEmpty());
    QVERIFY(LanSessionCrypto::pairTranscript(client.id, host.id, client.publicKey, host.publicKey,
                                             client.nonce.left(16), host.nonce)
                .isEmpty());
    QVERIFY(LanSessionCrypto::pairCode(QByteArray()).isEmpty());
    // Ids are length-prefixed: moving a character between them changes T.
    const QByteArray t1 =
        LanSessionCrypto::pairTranscript(QStringLiteral("ab"), QStringLiteral("c"), client.publicKey, host.publicKey,
                                         client.nonce, host.nonce);
    const QByteArray t2 =
        LanSessionCrypto::pairTranscript(QStringLiteral("a"), QStringLiteral("bc"), client.publicKey, host.publicKey,
                                         client.nonce, host.nonce);
    QVERIFY(t1 != t2);
    // A low-order peer key gives no secret, and the private key is wiped anyway.
    QByteArray secret = "untouched";
    QVERIFY(!LanSessionCrypto::pairSecret(&client.privateKey, QByteArray(32, '\0'), client.nonce, host.nonce, t1,
                                          &secret));
    QVERIFY(client.privateKey.isEmpty());
    QCOMPARE(secret, QByteArray("untouched"));
    QVERIFY(LanSessionCrypto::hostConfirm(QByteArray(31, 's'), t1).isEmpty());
}

PELMORA_TEST_MAIN(TestLanSessionCrypto)
#include "tst_lansessioncrypto.moc"
