#include "TestSupport.h"

#include "lan/protocol/LanFrameCodec.h"
#include "lan/protocol/LanProtocol.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>

namespace {
QByteArray frameHeader(const char *magic, quint16 version, quint16 type, quint16 flags, quint32 length)
{
    QByteArray h(14, '\0');
    memcpy(h.data(), magic, 4);
    qToBigEndian<quint16>(version, h.data() + 4);
    qToBigEndian<quint16>(type, h.data() + 6);
    qToBigEndian<quint16>(flags, h.data() + 8);
    qToBigEndian<quint32>(length, h.data() + 10);
    return h;
}

LanFrame makeFrame(quint16 type, const QByteArray &payload, quint16 flags = 0, quint16 version = 2)
{
    LanFrame f;
    f.version = version;
    f.type = static_cast<LanProtocol::MessageType>(type);
    f.flags = flags;
    f.payload = payload;
    return f;
}

bool sameFrame(const LanFrame &a, const LanFrame &b)
{
    return a.version == b.version && a.type == b.type && a.flags == b.flags && a.payload == b.payload;
}
} // namespace

class TestLanFrameCodec : public QObject
{
    Q_OBJECT
private slots:
    void encodeLayout();
    void takeFrames_data();
    void takeFrames();
    void nullBufferAndMissingErrorText();
    void errorTextIsNeverCleared();
    void splitAtEveryPoint();
    void manyFramesInOneBuffer();
    void randomGarbageNeverCrashes();
    void messageTypeNames();
};

void TestLanFrameCodec::encodeLayout()
{
    const QByteArray empty = LanFrameCodec::encode(makeFrame(LanProtocol::Heartbeat, {}));
    QCOMPARE(empty, frameHeader("PMLT", 2, 17, 0, 0));

    const QByteArray bytes = LanFrameCodec::encode(makeFrame(LanProtocol::FileChunk, "abc", 3, 0x0102));
    QCOMPARE(bytes.toHex(), QByteArray("504d4c54" "0102" "000b" "0003" "00000003" "616263"));
}

void TestLanFrameCodec::takeFrames_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("frameCount");
    QTest::addColumn<QByteArray>("bufferAfter");
    QTest::addColumn<QString>("error");

    const QByteArray one = LanFrameCodec::encode(makeFrame(LanProtocol::Hello, "{\"a\":1}"));
    const QByteArray two = LanFrameCodec::encode(makeFrame(LanProtocol::FileChunk, QByteArray(100, 'x'), 2));
    const QByteArray third = LanFrameCodec::encode(makeFrame(LanProtocol::FileEnd, QByteArray(40, 'y')));
    const QByteArray halfThird = third.left(third.size() / 2);

    QTest::newRow("empty") << QByteArray() << 0 << QByteArray() << QString();
    QTest::newRow("13 bytes wait") << one.left(13) << 0 << one.left(13) << QString();
    QTest::newRow("13 bytes of bad magic wait") << QByteArray("XXXXXXXXXXXXX") << 0 << QByteArray("XXXXXXXXXXXXX")
                                                << QString();
    QTest::newRow("header only, empty payload") << frameHeader("PMLT", 2, 1, 0, 0) << 1 << QByteArray() << QString();
    QTest::newRow("header without its payload")
        << frameHeader("PMLT", 2, 1, 0, 5) << 0 << frameHeader("PMLT", 2, 1, 0, 5) << QString();
    QTest::newRow("two and a half") << one + two + halfThird << 2 << halfThird << QString();
    QTest::newRow("two and a header") << one + two + third.left(14) << 2 << third.left(14) << QString();
    QTest::newRow("maximum length waits")
        << frameHeader("PMLT", 2, 11, 0, 16777216) << 0 << frameHeader("PMLT", 2, 11, 0, 16777216) << QString();
    QTest::newRow("one above maximum")
        << frameHeader("PMLT", 2, 11, 0, 16777217) << 0 << QByteArray()
        << QStringLiteral("payload too large type=FileChunk payloadBytes=16777217 max=16777216");
    QTest::newRow("largest 32-bit length")
        << frameHeader("PMLT", 2, 40, 0, 0xFFFFFFFFu) << 0 << QByteArray()
        << QStringLiteral("payload too large type=CopyRequest payloadBytes=4294967295 max=16777216");
    QTest::newRow("too large, type 0")
        << frameHeader("PMLT", 2, 0, 0, 16777217) << 0 << QByteArray()
        << QStringLiteral("payload too large type=Unknown payloadBytes=16777217 max=16777216");
    QTest::newRow("too large, type 59")
        << frameHeader("PMLT", 2, 59, 0, 20000000) << 0 << QByteArray()
        << QStringLiteral("payload too large type=Unknown payloadBytes=20000000 max=16777216");
    QTest::newRow("frame then bad magic") << one + QByteArray(14, 'Z') << 1 << QByteArray()
                                          << QStringLiteral("invalid frame magic");
    QTest::newRow("frame then too large") << one + frameHeader("PMLT", 2, 1, 0, 16777217) << 1 << QByteArray()
                                          << QStringLiteral("payload too large type=Hello payloadBytes=16777217 "
                                                            "max=16777216");
    QTest::newRow("bad magic first") << frameHeader("PMLt", 2, 1, 0, 0) + one << 0 << QByteArray()
                                     << QStringLiteral("invalid frame magic");
    QTest::newRow("magic in wrong byte order") << frameHeader("TLMP", 2, 1, 0, 0) << 0 << QByteArray()
                                               << QStringLiteral("invalid frame magic");
}

void TestLanFrameCodec::takeFrames()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, frameCount);
    QFETCH(QByteArray, bufferAfter);
    QFETCH(QString, error);
    const QByteArray original = buffer;

    QString text;
    const QList<LanFrame> frames = LanFrameCodec::takeFrames(&buffer, &text);
    QCOMPARE(frames.size(), frameCount);
    QCOMPARE(buffer, bufferAfter);
    QCOMPARE(text, error);

    // The same without an error text: same frames, same buffer.
    QByteArray again = original;
    QCOMPARE(LanFrameCodec::takeFrames(&again, nullptr).size(), frameCount);
    QCOMPARE(again, bufferAfter);
}

void TestLanFrameCodec::nullBufferAndMissingErrorText()
{
    QString error;
    QVERIFY(LanFrameCodec::takeFrames(nullptr, &error).isEmpty());
    QVERIFY(error.isEmpty());

    // Values the codec does not check pass through unchanged.
    QByteArray buffer = LanFrameCodec::encode(makeFrame(0, "p", 65535, 7))
                        + LanFrameCodec::encode(makeFrame(65535, "q", 0, 0));
    const QList<LanFrame> frames = LanFrameCodec::takeFrames(&buffer, &error);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames.at(0).version, quint16(7));
    QCOMPARE(frames.at(0).flags, quint16(65535));
    QCOMPARE(quint16(frames.at(0).type), quint16(0));
    QCOMPARE(quint16(frames.at(1).type), quint16(65535));
    QCOMPARE(frames.at(1).payload, QByteArray("q"));
    QVERIFY(error.isEmpty());
}

void TestLanFrameCodec::errorTextIsNeverCleared()
{
    QString error = QStringLiteral("earlier");
    QByteArray buffer = LanFrameCodec::encode(makeFrame(1, "x"));
    QCOMPARE(LanFrameCodec::takeFrames(&buffer, &error).size(), 1);
    QCOMPARE(error, QStringLiteral("earlier"));
}

// A random stream cut at every point and fed piece by piece yields the same
// frames, and re-encoding them gives back exactly the bytes consumed.
void TestLanFrameCodec::splitAtEveryPoint()
{
    QRandomGenerator random(20261214);
    QList<LanFrame> sent;
    QByteArray stream;
    for (int i = 0; i < 12; ++i) {
        QByteArray payload(int(random.bounded(0, 40)), Qt::Uninitialized);
        for (char &c : payload)
            c = char(random.bounded(256));
        sent << makeFrame(quint16(random.bounded(0, 70)), payload, quint16(random.bounded(4)),
                          quint16(random.bounded(4)));
        stream += LanFrameCodec::encode(sent.last());
    }
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        QByteArray buffer;
        QList<LanFrame> received;
        QString error;
        QByteArray consumed;
        for (const QByteArray &piece : {stream.left(cut), stream.mid(cut)}) {
            buffer += piece;
            const qsizetype before = buffer.size();
            const QList<LanFrame> frames = LanFrameCodec::takeFrames(&buffer, &error);
            QByteArray reencoded;
            for (const LanFrame &frame : frames)
                reencoded += LanFrameCodec::encode(frame);
            QCOMPARE(reencoded.size(), before - buffer.size());
            consumed += reencoded;
            received += frames;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(buffer.isEmpty());
        QCOMPARE(consumed, stream);
        QCOMPARE(received.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i)
            QVERIFY(sameFrame(received.at(i), sent.at(i)));
    }
}

void TestLanFrameCodec::manyFramesInOneBuffer()
{
    QByteArray buffer;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        buffer += LanFrameCodec::encode(makeFrame(LanProtocol::FileChunk, QByteArray::number(i)));
    buffer += QByteArray("PML");
    const QList<LanFrame> frames = LanFrameCodec::takeFrames(&buffer, nullptr);
    QCOMPARE(frames.size(), count);
    QCOMPARE(frames.last().payload, QByteArray::number(count - 1));
    QCOMPARE(buffer, QByteArray("PML"));
}

// Bounded randomized input with a fixed seed: never a crash, and every call
// either consumes whole frames or reports a fault with an empty buffer.
void TestLanFrameCodec::randomGarbageNeverCrashes()
{
    QRandomGenerator random(38);
    for (int round = 0; round < 3000; ++round) {
        QByteArray buffer;
        const int parts = int(random.bounded(1, 5));
        for (int p = 0; p < parts; ++p) {
            switch (random.bounded(3)) {
            case 0: { // plausible header with a random length
                buffer += frameHeader("PMLT", quint16(random.generate()), quint16(random.generate()),
                                      quint16(random.generate()),
                                      random.bounded(2) ? random.bounded(64u) : random.generate());
                break;
            }
            case 1:
                buffer += LanFrameCodec::encode(makeFrame(quint16(random.bounded(60)), QByteArray(random.bounded(30), 'k')));
                break;
            default: {
                QByteArray junk(int(random.bounded(0, 30)), Qt::Uninitialized);
                for (char &c : junk)
                    c = char(random.bounded(256));
                buffer += junk;
            }
            }
        }
        const qsizetype before = buffer.size();
        QString error;
        const QList<LanFrame> frames = LanFrameCodec::takeFrames(&buffer, &error);
        if (!error.isEmpty()) {
            QVERIFY(buffer.isEmpty());
            continue;
        }
        qsizetype consumed = 0;
        for (const LanFrame &frame : frames)
            consumed += 14 + frame.payload.size();
        QCOMPARE(consumed, before - buffer.size());
        if (buffer.size() >= 14)
            QVERIFY(quint64(qFromBigEndian<quint32>(buffer.constData() + 10)) + 14 > quint64(buffer.size()));
    }
}

void TestLanFrameCodec::messageTypeNames()
{
    QCOMPARE(LanProtocol::messageTypeName(LanProtocol::Hello), QStringLiteral("Hello"));
    QCOMPARE(LanProtocol::messageTypeName(LanProtocol::FileChunk), QStringLiteral("FileChunk"));
    QCOMPARE(LanProtocol::messageTypeName(LanProtocol::Heartbeat), QStringLiteral("Heartbeat"));
    QCOMPARE(LanProtocol::messageTypeName(LanProtocol::AuthOk), QStringLiteral("AuthOk"));
    QCOMPARE(LanProtocol::messageTypeName(LanProtocol::TransferOutcomeReply), QStringLiteral("TransferOutcomeReply"));
    QSet<QString> names;
    for (quint32 value = 0; value <= 0xFFFF; ++value) {
        const QString name = LanProtocol::messageTypeName(static_cast<LanProtocol::MessageType>(value));
        if (value >= 1 && value <= 58) {
            QVERIFY(name != QStringLiteral("Unknown"));
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.insert(name);
        } else {
            QCOMPARE(name, QStringLiteral("Unknown"));
        }
    }
    QCOMPARE(names.size(), 58);
}

PELMORA_TEST_MAIN(TestLanFrameCodec)
#include "tst_lanframecodec.moc"
