#include "TestSupport.h"

#include "lan/protocol/LanAead.h"
#include "lan/protocol/LanCrypto.h"
#include "lan/protocol/LanFrameCodec.h"

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const char kGcmKey[] = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
const char kGcmPlain[] = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
                         "49a6b525b16aedf5aa0de657ba637b39";
const char kGcmAad[] = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
const char kGcmNonce[] = "cafebabefacedbaddecaf888";
const char kGcmCipher[] = "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b"
                          "1056828838c5f61e6393ba7a0abcc9f662";
const char kGcmTag[] = "76fc6ece0f4e1768cddf8853bb2d551b";

QByteArray flipBit(QByteArray bytes, qsizetype bit)
{
    bytes[bit / 8] = char(bytes.at(bit / 8) ^ (1 << (bit % 8)));
    return bytes;
}
} // namespace

class TestLanCrypto : public QObject
{
    Q_OBJECT
private slots:
    void hashes();
    void randomBytes();
    void sessionKey();
    void pairingCode_data();
    void pairingCode();
    void gcmKnownAnswers_data();
    void gcmKnownAnswers();
    void encryptRoundTrip();
    void encryptRefusesBadArguments();
    void everyChangedBitFails();
    void aeadSealsIntoFrameAfterHeader();
    void aeadLimits();
    void hkdfKnownAnswers_data();
    void hkdfKnownAnswers();
    void x25519KnownAnswers();
    void x25519Exchange();
    void x25519RefusesLowOrderAndBadLengths_data();
    void x25519RefusesLowOrderAndBadLengths();
    void constantTimeCompareAndWipe();
};

void TestLanCrypto::hashes()
{
    QCOMPARE(LanCrypto::sha256("abc").toHex(),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // RFC 4231 test case 2.
    QCOMPARE(LanCrypto::hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
             QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    QCOMPARE(LanCrypto::hmacSha256(QByteArray(), QByteArray()).size(), 32);
}

void TestLanCrypto::randomBytes()
{
    QVERIFY(LanCrypto::randomBytes(-5).isEmpty());
    QVERIFY(LanCrypto::randomBytes(0).isEmpty());
    QCOMPARE(LanCrypto::randomBytes(33).size(), 33);
    QVERIFY(LanCrypto::randomBytes(32) != LanCrypto::randomBytes(32));
}

void TestLanCrypto::sessionKey()
{
    const QByteArray secret = "shared secret";
    const QByteArray key = LanCrypto::deriveSessionKey(secret, "n1", "n2");
    QCOMPARE(key.size(), 32);
    QCOMPARE(key, LanCrypto::hmacSha256(secret, QByteArray("PMLT/v3/session-key/01") + "n1" + "n2"));
    QVERIFY(key != LanCrypto::deriveSessionKey(secret, "n2", "n1"));
}

void TestLanCrypto::pairingCode_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("expected");
    // SHA-256("abc") starts ba7816bf: 3128432319 % 1000000.
    QTest::newRow("abc") << QByteArray("ab") << QByteArray("c") << QStringLiteral("432319");
    // A value below 100000 keeps its leading zeros.
    QTest::newRow("padded") << QByteArray("x3") << QByteArray("39") << QStringLiteral("000065");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QString();
    QTest::newRow("binary") << QByteArray(32, '\x01') << QByteArray(32, '\xfe') << QString();
}

void TestLanCrypto::pairingCode()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    const QByteArray digest = LanCrypto::sha256(first + second);
    const quint32 value = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16)
                          | (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
    const QString code = LanCrypto::pairingCode(first, second);
    QCOMPARE(code.size(), 6);
    QCOMPARE(code.toUInt(), value % 1000000u);
    QFETCH(QString, expected);
    if (!expected.isEmpty())
        QCOMPARE(code, expected);
}

void TestLanCrypto::gcmKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("sealedBody"); // ciphertext ‖ tag
    // The GCM paper's 256-bit test cases 13, 14 and 16 (the last with associated data).
    QTest::newRow("case 13: empty") << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray() << QByteArray()
                                    << hex("530f8afbc74536b9a963b4f1c4cb738b");
    QTest::newRow("case 14: one zero block")
        << QByteArray(32, '\0') << QByteArray(12, '\0') << QByteArray() << QByteArray(16, '\0')
        << hex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    QTest::newRow("case 16: with associated data")
        << hex(kGcmKey) << hex(kGcmNonce) << hex(kGcmAad) << hex(kGcmPlain)
        << hex(kGcmCipher) + hex(kGcmTag);
}

void TestLanCrypto::gcmKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, aad);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, sealedBody);

    LanAead aead(key);
    QVERIFY(aead.isValid());
    QByteArray sealed;
    QVERIFY(aead.seal(nonce, aad, plain, &sealed));
    QCOMPARE(sealed.toHex(), (nonce + sealedBody).toHex());

    QByteArray opened;
    QByteArray carriedNonce;
    QVERIFY(aead.open(aad, sealed, &opened, &carriedNonce));
    QCOMPARE(opened, plain);
    QCOMPARE(carriedNonce, nonce);
    // The one-shot functions share the code.
    QByteArray viaDecrypt;
    QVERIFY(LanCrypto::decrypt(key, sealed, &viaDecrypt, aad));
    QCOMPARE(viaDecrypt, plain);
}

void TestLanCrypto::encryptRoundTrip()
{
    const QByteArray key = LanCrypto::randomBytes(32);
    for (int size : {0, 1, 15, 16, 17, 4096}) {
        const QByteArray plain(size, 'p');
        QByteArray a;
        QByteArray b;
        QVERIFY(LanCrypto::encrypt(key, plain, &a));
        QVERIFY(LanCrypto::encrypt(key, plain, &b));
        QCOMPARE(a.size(), size + 28);
        QVERIFY(a != b); // fresh nonce each time
        QByteArray out;
        QVERIFY(LanCrypto::decrypt(key, a, &out));
        QCOMPARE(out, plain);
        // Sealed with associated data, it opens only with the same data.
        QVERIFY(LanCrypto::encrypt(key, plain, &a, "header"));
        QByteArray untouched = "keep";
        QVERIFY(!LanCrypto::decrypt(key, a, &untouched));
        QVERIFY(!LanCrypto::decrypt(key, a, &untouched, "headex"));
        QCOMPARE(untouched, QByteArray("keep"));
        QVERIFY(LanCrypto::decrypt(key, a, &out, "header"));
        QCOMPARE(out, plain);
    }
}

void TestLanCrypto::encryptRefusesBadArguments()
{
    QByteArray out = "keep";
    QVERIFY(!LanCrypto::encrypt(QByteArray(31, 'k'), "x", &out));
    QVERIFY(!LanCrypto::encrypt(QByteArray(33, 'k'), "x", &out));
    QVERIFY(!LanCrypto::encrypt(QByteArray(32, 'k'), "x", nullptr));
    QVERIFY(!LanCrypto::decrypt(QByteArray(32, 'k'), QByteArray(27, 'x'), &out));
    QVERIFY(!LanCrypto::decrypt(QByteArray(32, 'k'), QByteArray(28, 'x'), &out));
    QVERIFY(!LanCrypto::decrypt(QByteArray(31, 'k'), QByteArray(40, 'x'), &out));
    QVERIFY(!LanCrypto::decrypt(QByteArray(32, 'k'), QByteArray(40, 'x'), nullptr));
    QCOMPARE(out, QByteArray("keep"));

    QByteArray sealed;
    const QByteArray key = LanCrypto::randomBytes(32);
    QVERIFY(LanCrypto::encrypt(key, "secret", &sealed));
    QVERIFY(!LanCrypto::decrypt(LanCrypto::randomBytes(32), sealed, &out));
    QCOMPARE(out, QByteArray("keep"));
}

// One changed bit anywhere in the nonce, ciphertext, tag or associated data
// makes opening fail, and the output keeps its old value.
void TestLanCrypto::everyChangedBitFails()
{
    const QByteArray key = hex(kGcmKey);
    const QByteArray aad = hex(kGcmAad);
    LanAead aead(key);
    QByteArray sealed;
    QVERIFY(aead.seal(hex(kGcmNonce), aad, "short message", &sealed));
    for (qsizetype bit = 0; bit < sealed.size() * 8; ++bit) {
        QByteArray out = "keep";
        QByteArray nonce = "nonce";
        QVERIFY2(!aead.open(aad, flipBit(sealed, bit), &out, &nonce), qPrintable(QString::number(bit)));
        QCOMPARE(out, QByteArray("keep"));
        QCOMPARE(nonce, QByteArray("nonce"));
    }
    for (qsizetype bit = 0; bit < aad.size() * 8; ++bit) {
        QByteArray out = "keep";
        QVERIFY(!aead.open(flipBit(aad, bit), sealed, &out));
        QCOMPARE(out, QByteArray("keep"));
    }
    // Cut or extended records fail too; the intact one still opens.
    QByteArray out = "keep";
    QVERIFY(!aead.open(aad, sealed.chopped(1), &out));
    QVERIFY(!aead.open(aad, sealed + '\0', &out));
    QVERIFY(!aead.open(QByteArray(), sealed, &out));
    QCOMPARE(out, QByteArray("keep"));
    QVERIFY(aead.open(aad, sealed, &out));
    QCOMPARE(out, QByteArray("short message"));
}

// The pattern of the connection: header, then the sealed record straight
// into the same buffer, with the header as associated data.
void TestLanCrypto::aeadSealsIntoFrameAfterHeader()
{
    LanAead sender(QByteArray(32, 'K'));
    LanAead receiver(QByteArray(32, 'K'));
    const QByteArray plain = "{\"op\":\"copy\"}";
    QByteArray frame(LanFrameCodec::HeaderSize, Qt::Uninitialized);
    LanFrameCodec::writeHeader(frame.data(), 2, LanProtocol::CopyRequest, 1, quint32(plain.size() + LanAead::Overhead));
    const QByteArray header = frame;
    QVERIFY(sender.seal(QByteArray(12, '\x07'), header, plain, &frame));
    QCOMPARE(frame.left(14), header);

    QByteArray buffer = frame;
    const QList<LanFrame> frames = LanFrameCodec::takeFrames(&buffer, nullptr);
    QCOMPARE(frames.size(), 1);
    QByteArray opened;
    QVERIFY(receiver.open(header, frames.first().payload, &opened));
    QCOMPARE(opened, plain);

    // A header rewritten to another message type no longer opens.
    QByteArray forged(14, Qt::Uninitialized);
    LanFrameCodec::writeHeader(forged.data(), 2, LanProtocol::MoveRequest, 1, quint32(plain.size() + LanAead::Overhead));
    QByteArray out = "keep";
    QVERIFY(!receiver.open(forged, frames.first().payload, &out));
    QCOMPARE(out, QByteArray("keep"));
    // The same object seals and opens in turn.
    QVERIFY(receiver.open(header, frames.first().payload, &opened));
}

void TestLanCrypto::aeadLimits()
{
    QVERIFY(!LanAead(QByteArray(31, 'k')).isValid());
    QVERIFY(!LanAead(QByteArray()).isValid());
    LanAead invalid(QByteArray(33, 'k'));
    QByteArray out = "keep";
    QVERIFY(!invalid.seal(QByteArray(12, 'n'), {}, "x", &out));
    QCOMPARE(out, QByteArray("keep"));

    LanAead aead(QByteArray(32, 'k'));
    QVERIFY(!aead.seal(QByteArray(11, 'n'), {}, "x", &out));
    QVERIFY(!aead.seal(QByteArray(13, 'n'), {}, "x", &out));
    QVERIFY(!aead.seal(QByteArray(12, 'n'), {}, "x", nullptr));
    QCOMPARE(out, QByteArray("keep"));
    const QByteArray tooLarge(LanAead::MaxPlaintextSize + 1, 'x');
    QVERIFY(!aead.seal(QByteArray(12, 'n'), {}, tooLarge, &out));
    QCOMPARE(out, QByteArray("keep"));
    QByteArray largest;
    QVERIFY(aead.seal(QByteArray(12, 'n'), {}, QByteArrayView(tooLarge).chopped(1), &largest));
    QCOMPARE(largest.size(), LanAead::MaxSealedSize);
    QByteArray opened;
    QVERIFY(aead.open({}, largest, &opened));
    QCOMPARE(opened.size(), LanAead::MaxPlaintextSize);
    QVERIFY(!aead.open({}, largest + "x", &out));
    QCOMPARE(out, QByteArray("keep"));
}

void TestLanCrypto::hkdfKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("ikm");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("okm");
    // RFC 5869 test cases 1, 2 and 3.
    QTest::newRow("rfc5869 case 1")
        << QByteArray(22, '\x0b') << hex("000102030405060708090a0b0c") << hex("f0f1f2f3f4f5f6f7f8f9") << 42
        << hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    QByteArray ikm2;
    QByteArray salt2;
    QByteArray info2;
    for (int i = 0; i < 80; ++i) {
        ikm2 += char(i);
        salt2 += char(0x60 + i);
        info2 += char(0xb0 + i);
    }
    QTest::newRow("rfc5869 case 2")
        << ikm2 << salt2 << info2 << 82
        << hex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
               "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87");
    QTest::newRow("rfc5869 case 3") << QByteArray(22, '\x0b') << QByteArray() << QByteArray() << 42
                                    << hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395fa"
                                           "a4b61a96c8");
    QTest::newRow("length 0") << QByteArray(22, '\x0b') << QByteArray() << QByteArray() << 0 << QByteArray();
    QTest::newRow("length above 255 blocks") << QByteArray(22, '\x0b') << QByteArray() << QByteArray() << 8161
                                             << QByteArray();
}

void TestLanCrypto::hkdfKnownAnswers()
{
    QFETCH(QByteArray, ikm);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, info);
    QFETCH(int, length);
    QFETCH(QByteArray, okm);
    QCOMPARE(LanCrypto::hkdfSha256(ikm, salt, info, length).toHex(), okm.toHex());
}

void TestLanCrypto::x25519KnownAnswers()
{
    // RFC 7748 section 6.1.
    const QByteArray alicePrivate = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray alicePublic = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const QByteArray bobPrivate = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const QByteArray bobPublic = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const QByteArray shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    QByteArray out;
    QVERIFY(LanCrypto::x25519Derive(alicePrivate, bobPublic, &out));
    QCOMPARE(out.toHex(), shared.toHex());
    QVERIFY(LanCrypto::x25519Derive(bobPrivate, alicePublic, &out));
    QCOMPARE(out.toHex(), shared.toHex());
    // RFC 7748 section 5.2, first vector.
    QVERIFY(LanCrypto::x25519Derive(hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                                     hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"), &out));
    QCOMPARE(out.toHex(), QByteArray("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));
}

void TestLanCrypto::x25519Exchange()
{
    QByteArray aPrivate;
    QByteArray aPublic;
    QByteArray bPrivate;
    QByteArray bPublic;
    QVERIFY(LanCrypto::x25519Generate(&aPrivate, &aPublic));
    QVERIFY(LanCrypto::x25519Generate(&bPrivate, &bPublic));
    QCOMPARE(aPrivate.size(), 32);
    QCOMPARE(aPublic.size(), 32);
    QVERIFY(aPublic != bPublic);
    QByteArray ab;
    QByteArray ba;
    QVERIFY(LanCrypto::x25519Derive(aPrivate, bPublic, &ab));
    QVERIFY(LanCrypto::x25519Derive(bPrivate, aPublic, &ba));
    QCOMPARE(ab, ba);
    QVERIFY(!LanCrypto::x25519Generate(nullptr, &aPublic));
}

void TestLanCrypto::x25519RefusesLowOrderAndBadLengths_data()
{
    QTest::addColumn<QByteArray>("privateKey");
    QTest::addColumn<QByteArray>("peerPublic");
    const QByteArray priv = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    QByteArray one(32, '\0');
    one[0] = 1;
    QTest::newRow("peer key 0") << priv << QByteArray(32, '\0');
    QTest::newRow("peer key 1") << priv << one;
    QTest::newRow("order 8 point")
        << priv << hex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
    QTest::newRow("other order 8 point")
        << priv << hex("5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157");
    QTest::newRow("p - 1") << priv << hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    QTest::newRow("p") << priv << hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    QTest::newRow("short peer key") << priv << QByteArray(31, 'x');
    QTest::newRow("long peer key") << priv << QByteArray(33, 'x');
    QTest::newRow("short private key") << QByteArray(31, 'x') << hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestLanCrypto::x25519RefusesLowOrderAndBadLengths()
{
    QFETCH(QByteArray, privateKey);
    QFETCH(QByteArray, peerPublic);
    QByteArray out = "keep";
    QVERIFY(!LanCrypto::x25519Derive(privateKey, peerPublic, &out));
    QCOMPARE(out, QByteArray("keep"));
}

void TestLanCrypto::constantTimeCompareAndWipe()
{
    QVERIFY(LanCrypto::equalConstantTime("abc", "abc"));
    QVERIFY(!LanCrypto::equalConstantTime("abc", "abd"));
    QVERIFY(!LanCrypto::equalConstantTime("abc", "abcd"));
    QVERIFY(LanCrypto::equalConstantTime(QByteArray(), QByteArray()));

    QByteArray secret = "top secret";
    const QByteArray shared = secret; // implicitly shared copy elsewhere
    LanCrypto::wipe(&secret);
    QVERIFY(secret.isEmpty());
    QCOMPARE(shared, QByteArray("top secret"));
    LanCrypto::wipe(nullptr);
}

PELMORA_TEST_MAIN(TestLanCrypto)
#include "tst_lancrypto.moc"
