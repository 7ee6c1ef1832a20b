#include "TestSupport.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestSetup.h"
#include "LanTestWire.h"

#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSessionCrypto.h"
#include "lan/protocol/PairingManager.h"
#include "lan/service/LanNetworkWorker.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

constexpr int kSlotWait = 30000;

// A stranger on the network speaking the pairing protocol frame by frame
// from a loopback address of its own, announcing whatever device id it likes.
class SlotStranger
{
public:
    QTcpSocket socket;
    LanTestWire::RawPeer peer{&socket};
    int seen = 0;

    bool open(const QString &from, quint16 port)
    {
        if (!socket.bind(QHostAddress(from), 0))
            return false;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(kSlotWait);
    }
    // Hello under `deviceId`; true once the host answered it.
    bool hello(const QString &deviceId)
    {
        QJsonObject o;
        o.insert(QStringLiteral("deviceId"), deviceId);
        o.insert(QStringLiteral("deviceName"), QStringLiteral("stranger"));
        o.insert(QStringLiteral("appVersion"), QStringLiteral("1.10.0"));
        o.insert(QStringLiteral("protocolVersion"), int(LanProtocol::ProtocolVersion));
        o.insert(QStringLiteral("platform"), QStringLiteral("linux"));
        o.insert(QStringLiteral("listenPort"), 45820);
        peer.sendPlain(LanProtocol::Hello, o);
        quint16 type = 0;
        next(&type);
        return type == LanProtocol::HelloAck;
    }
    // Asks to pair: "challenge", or the code of the Error the host answered.
    QString pairRequest()
    {
        LanCrypto::x25519Generate(&m_private, &m_public);
        m_nonce = LanCrypto::randomBytes(32);
        peer.sendPlain(LanProtocol::PairRequest,
                       QJsonObject{{QStringLiteral("pub"), QString::fromLatin1(m_public.toBase64())},
                                   {QStringLiteral("commit"),
                                    QString::fromLatin1(
                                        LanSessionCrypto::pairCommitment(m_public, m_nonce).toBase64())}});
        return answer();
    }
    void confirm(bool accepted)
    {
        peer.sendPlain(LanProtocol::PairConfirm, QJsonObject{{QStringLiteral("accepted"), accepted}});
    }
    void reveal()
    {
        peer.sendPlain(LanProtocol::PairRequest,
                       QJsonObject{{QStringLiteral("stage"), QStringLiteral("reveal")},
                                   {QStringLiteral("nonce"), QString::fromLatin1(m_nonce.toBase64())}});
    }
    // The next answer: "challenge", an Error code, or empty when none came.
    // Heartbeats (the host sends them once the LAN clock moved on) are no
    // answer.
    QString answer()
    {
        quint16 type = 0;
        QJsonObject body = next(&type);
        while (type == LanProtocol::Heartbeat)
            body = next(&type);
        if (type == LanProtocol::PairResponse)
            return body.value(QStringLiteral("stage")).toString();
        if (type == LanProtocol::Error)
            return body.value(QStringLiteral("code")).toString();
        return QString();
    }
    QJsonObject next(quint16 *type)
    {
        *type = 0;
        if (!QTest::qWaitFor([this] { return peer.frames.size() > seen; }, kSlotWait))
            return {};
        return peer.json(seen++, type);
    }

private:
    QByteArray m_private;
    QByteArray m_public;
    QByteArray m_nonce;
};

QString slotAddress(int n)
{
    return QStringLiteral("127.0.0.%1").arg(n);
}

} // namespace

// A stranger announcing a real PC's device id cannot hold the one pairing
// slot of that PC against this PC's user, cannot get it back by retrying,
// and strangers' pairing prompts reach the user one at a time.
class TestLanPairingSlot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void usersPairingTakesTheSlot_data();
    void usersPairingTakesTheSlot();
    void retryingStrangerWaitsOut();
    void strangersPromptsOneAtATime();
    void promptEndsWithItsPairing_data();
    void promptEndsWithItsPairing();

private:
    // This PC's worker, listening on 127.0.0.1.
    bool startWorker(LanNetworkWorker *worker, quint16 *port);
    int m_peerDirs = 0;
};

void TestLanPairingSlot::initTestCase()
{
    lanTestFreshState(QStringLiteral("lanpairingslot"));
    LanSecretStore::clearSessionSecrets();
}

void TestLanPairingSlot::cleanup()
{
    LanClock::useSystemTime();
    // The pauses the strangers earned end with the case that earned them.
    for (int n = 1; n <= 40; ++n)
        PairingManager::instance()->recordPairSuccess(QStringLiteral("addr:") + slotAddress(n));
    PairingManager::instance()->resetPeerPromptPauseForTesting();
}

bool TestLanPairingSlot::startWorker(LanNetworkWorker *worker, quint16 *port)
{
    LanSettings::RuntimeOverrides overrides;
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
    QSignalSpy state(worker, &LanNetworkWorker::serverStateChanged);
    worker->startServer(0);
    if (state.isEmpty() || !state.at(0).at(0).toBool())
        return false;
    *port = state.at(0).at(1).value<quint16>();
    return *port != 0;
}

void TestLanPairingSlot::usersPairingTakesTheSlot_data()
{
    QTest::addColumn<bool>("strangerPrompted");
    QTest::newRow("stranger waits at the challenge") << false;
    QTest::newRow("stranger's prompt is open") << true;
}

// The stranger holds the slot of (this PC, the real PC) when the user pairs
// with the real PC: the user's pairing takes the slot over and succeeds
// without waiting for the stranger's time to run out, and the stranger's
// pairing then ends busy, even if the user accepts its prompt.
void TestLanPairingSlot::usersPairingTakesTheSlot()
{
    QFETCH(bool, strangerPrompted);
    LanTestPeerProcess::ServicePeer realPc;
    QVERIFY(realPc.start(QStringLiteral("tst_lanpairingslot"), lanTestFreshDir("lanpairingslot", "real"), {}));
    LanNetworkWorker worker;
    quint16 port = 0;
    QVERIFY(startWorker(&worker, &port));
    QSignalSpy prompts(&worker, &LanNetworkWorker::pairingPrompt);

    SlotStranger stranger;
    QVERIFY(stranger.open(slotAddress(2), port));
    QVERIFY(stranger.hello(realPc.deviceId));
    QCOMPARE(stranger.pairRequest(), QStringLiteral("challenge"));
    if (strangerPrompted) {
        stranger.reveal();
        QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 1, kSlotWait);
    }
    QVERIFY(PairingManager::instance()->hasActivePairing(LanSettings::deviceId(), realPc.deviceId));
    QSignalSpy ended(&worker, &LanNetworkWorker::pairingPromptEnded);
    QSignalSpy finished(&worker, &LanNetworkWorker::pairingFinished);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(lanTestPairWorker(worker, realPc.port, kSlotWait));
    QByteArray secret;
    QVERIFY(LanSecretStore::loadSecret(realPc.deviceId, &secret));
    QCOMPARE(PeerRegistry::instance()->peer(realPc.deviceId).lastKnownAddress, QStringLiteral("127.0.0.1"));
    qInfo("the user's pairing took %lld ms with the stranger in the slot", clock.elapsed());

    // The stranger's pairing ends as the user's takes its slot, without
    // waiting for its next message: it is told the pairing is busy, and its
    // prompt, if it was shown, can no longer be answered.
    QCOMPARE(stranger.answer(), QStringLiteral("pair_busy"));
    if (strangerPrompted) {
        const QString strangerConnection = prompts.at(0).at(0).value<LanPairingPrompt>().connectionId;
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kSlotWait);
        QCOMPARE(ended.at(0).at(0).toString(), strangerConnection);
        // An answer to it now changes nothing.
        worker.completePairing(strangerConnection, true, true);
    }
    // Only the user's own pairing reports its outcome; the stranger's end
    // raises no notice.
    QCOMPARE(finished.size(), 1);
    QVERIFY(finished.at(0).at(0).toBool());
    QByteArray after;
    QVERIFY(LanSecretStore::loadSecret(realPc.deviceId, &after));
    QCOMPARE(after, secret);
    QCOMPARE(PeerRegistry::instance()->peer(realPc.deviceId).lastKnownAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(prompts.size(), strangerPrompted ? 2 : 1); // the stranger's (if any) and the user's own

    stranger.socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kSlotWait);
    QVERIFY(!PairingManager::instance()->hasActivePairing(LanSettings::deviceId(), realPc.deviceId));
}

// A stranger that asks again the moment its attempt ends is refused for a
// while, from the same address, and the user's pairing goes through while
// it keeps trying.
void TestLanPairingSlot::retryingStrangerWaitsOut()
{
    LanTestPeerProcess::ServicePeer realPc;
    QVERIFY(realPc.start(QStringLiteral("tst_lanpairingslot"), lanTestFreshDir("lanpairingslot", "real"), {}));
    LanNetworkWorker worker;
    quint16 port = 0;
    QVERIFY(startWorker(&worker, &port));
    // The pause is on the LAN clock, held still here: however slow the
    // machine, every retry below falls inside it.
    LanClock::setManualTime(QDateTime::currentMSecsSinceEpoch());

    // One attempt, abandoned at the challenge: its address waits.
    {
        SlotStranger first;
        QVERIFY(first.open(slotAddress(3), port));
        QVERIFY(first.hello(realPc.deviceId));
        QCOMPARE(first.pairRequest(), QStringLiteral("challenge"));
        first.socket.abort();
    }
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kSlotWait);
    {
        SlotStranger again;
        QVERIFY(again.open(slotAddress(3), port));
        QVERIFY(again.hello(realPc.deviceId));
        QCOMPARE(again.pairRequest(), QStringLiteral("rate_limited"));
    }

    // Now it keeps trying from another address while the user pairs: every
    // attempt it gets is abandoned at once, and it asks again.
    std::vector<std::unique_ptr<SlotStranger>> attempts;
    int challenges = 0;
    int refusals = 0;
    bool busy = false;
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, [&] {
        if (busy)
            return;
        busy = true;
        auto stranger = std::make_unique<SlotStranger>();
        if (stranger->open(slotAddress(4), port) && stranger->hello(realPc.deviceId)) {
            const QString answer = stranger->pairRequest();
            if (answer == QLatin1String("challenge"))
                ++challenges;
            else
                ++refusals;
        }
        stranger->socket.abort();
        attempts.push_back(std::move(stranger));
        busy = false;
    });
    retry.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(challenges >= 1, kSlotWait);
    // The user pairs; the strangers' abandoned attempts end on the worker
    // too, so the user's own outcome is the one naming the real PC.
    QSignalSpy prompts(&worker, &LanNetworkWorker::pairingPrompt);
    QSignalSpy finished(&worker, &LanNetworkWorker::pairingFinished);
    worker.connectForPair(QStringLiteral("127.0.0.1"), realPc.port);
    QTRY_VERIFY_WITH_TIMEOUT(!prompts.isEmpty(), kSlotWait);
    QCOMPARE(prompts.size(), 1);
    worker.completePairing(prompts.at(0).at(0).value<LanPairingPrompt>().connectionId, true, true);
    const auto userOutcome = [&finished, &realPc]() -> int {
        for (const QList<QVariant> &args : finished) {
            if (args.at(2).value<LanPeerInfo>().deviceId == realPc.deviceId)
                return args.at(0).toBool() ? 1 : 0;
        }
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(userOutcome() >= 0, kSlotWait);
    QTRY_VERIFY_WITH_TIMEOUT(refusals >= 3, kSlotWait);
    retry.stop();
    QCOMPARE(userOutcome(), 1);
    QByteArray secret;
    QVERIFY(LanSecretStore::loadSecret(realPc.deviceId, &secret));
    QVERIFY(PeerRegistry::instance()->contains(realPc.deviceId));
    // The first attempt got its challenge; every retry within the pause was
    // refused, so the retries gained nothing.
    QCOMPARE(challenges, 1);
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kSlotWait);
}

// Strangers from six addresses ask at once: one prompt reaches the user, the
// others are told the pairing is busy. When that prompt goes away unanswered
// the next one waits a moment; when the user refuses the next, the pause
// after it is twice as long, and the refused address waits.
void TestLanPairingSlot::strangersPromptsOneAtATime()
{
    LanNetworkWorker worker;
    quint16 port = 0;
    QVERIFY(startWorker(&worker, &port));
    QSignalSpy prompts(&worker, &LanNetworkWorker::pairingPrompt);
    LanClock::setManualTime(QDateTime::currentMSecsSinceEpoch());

    std::vector<std::unique_ptr<SlotStranger>> strangers;
    QStringList answers;
    for (int n = 0; n < 6; ++n) {
        auto stranger = std::make_unique<SlotStranger>();
        QVERIFY(stranger->open(slotAddress(10 + n), port));
        QVERIFY(stranger->hello(QStringLiteral("stranger-%1").arg(n)));
        const QString answer = stranger->pairRequest();
        if (answer == QLatin1String("challenge"))
            stranger->reveal();
        answers << answer;
        strangers.push_back(std::move(stranger));
    }
    QCOMPARE(answers.count(QStringLiteral("challenge")), 1);
    QCOMPARE(answers.count(QStringLiteral("pair_busy")), 5);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 1, kSlotWait);
    const int first = int(answers.indexOf(QStringLiteral("challenge")));

    // The prompted stranger goes away: the others ask again at once and are
    // still busy during the pause.
    strangers.at(first)->socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 5, kSlotWait);
    for (int n = 0; n < 6; ++n) {
        if (n != first)
            QCOMPARE(strangers.at(n)->pairRequest(), QStringLiteral("pair_busy"));
    }
    QCOMPARE(prompts.size(), 1);

    // After the pause one more reaches the user.
    LanClock::advance(PairingManager::PromptGapMs + 1);
    int second = -1;
    for (int n = 0; n < 6; ++n) {
        if (n == first)
            continue;
        const QString answer = strangers.at(n)->pairRequest();
        if (answer == QLatin1String("challenge")) {
            QCOMPARE(second, -1);
            second = n;
            strangers.at(n)->reveal();
        } else {
            QCOMPARE(answer, QStringLiteral("pair_busy"));
        }
    }
    QVERIFY(second >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 2, kSlotWait);

    // The user refuses it: the next pause is longer, the prompt before
    // having gone unanswered, and that address waits longer still.
    worker.completePairing(prompts.at(1).at(0).value<LanPairingPrompt>().connectionId, false, false);
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 4, kSlotWait);
    QCOMPARE(PairingManager::instance()->peerPromptGapMs(), 2 * PairingManager::PromptGapMs);
    LanClock::advance(PairingManager::PromptGapMs + 1);
    for (int n = 0; n < 6; ++n) {
        if (n != first && n != second)
            QCOMPARE(strangers.at(n)->pairRequest(), QStringLiteral("pair_busy"));
    }
    LanClock::advance(PairingManager::PromptGapMs);
    int third = -1;
    for (int n = 0; n < 6; ++n) {
        if (n == first || n == second || third >= 0)
            continue;
        QCOMPARE(strangers.at(n)->pairRequest(), QStringLiteral("challenge"));
        third = n;
        strangers.at(n)->reveal();
    }
    QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 3, kSlotWait);
    SlotStranger refusedAgain;
    QVERIFY(refusedAgain.open(slotAddress(10 + second), port));
    QVERIFY(refusedAgain.hello(QStringLiteral("stranger-%1").arg(second)));
    QCOMPARE(refusedAgain.pairRequest(), QStringLiteral("rate_limited"));
    QCOMPARE(prompts.size(), 3);

    refusedAgain.socket.abort();
    for (auto &stranger : strangers)
        stranger->socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kSlotWait);
}

void TestLanPairingSlot::promptEndsWithItsPairing_data()
{
    QTest::addColumn<int>("from"); // the stranger's loopback address
    QTest::addColumn<QString>("steps"); // in order: leave, refuse, user-refuses, user-accepts
    QTest::addColumn<bool>("promptEnds");
    QTest::addColumn<int>("outcomesReported");
    QTest::newRow("the stranger leaves") << 30 << QStringLiteral("leave") << true << 0;
    QTest::newRow("the stranger refuses") << 31 << QStringLiteral("refuse") << true << 0;
    QTest::newRow("the user refuses") << 32 << QStringLiteral("user-refuses") << false << 0;
    QTest::newRow("the user accepts, then the stranger leaves")
        << 33 << QStringLiteral("user-accepts leave") << false << 1;
}

// A prompt that can no longer be answered is reported once, with its
// connection, and only then: a prompt the user answered is not. A
// stranger's pairing that ends without the user accepting it reports no
// outcome to be shown as a notice.
void TestLanPairingSlot::promptEndsWithItsPairing()
{
    QFETCH(int, from);
    QFETCH(QString, steps);
    QFETCH(bool, promptEnds);
    QFETCH(int, outcomesReported);
    LanNetworkWorker worker;
    quint16 port = 0;
    QVERIFY(startWorker(&worker, &port));
    QSignalSpy prompts(&worker, &LanNetworkWorker::pairingPrompt);
    QSignalSpy ended(&worker, &LanNetworkWorker::pairingPromptEnded);
    QSignalSpy finished(&worker, &LanNetworkWorker::pairingFinished);

    SlotStranger stranger;
    QVERIFY(stranger.open(slotAddress(from), port));
    QVERIFY(stranger.hello(QStringLiteral("stranger-ends")));
    QCOMPARE(stranger.pairRequest(), QStringLiteral("challenge"));
    stranger.reveal();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.size(), 1, kSlotWait);
    const QString connectionId = prompts.at(0).at(0).value<LanPairingPrompt>().connectionId;
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("leave"))
            stranger.socket.abort();
        else if (step == QLatin1String("refuse"))
            stranger.confirm(false);
        else
            worker.completePairing(connectionId, step == QLatin1String("user-accepts"), false);
    }
    QTRY_COMPARE_WITH_TIMEOUT(worker.sessionCount(), 0, kSlotWait);
    QCOMPARE(ended.size(), promptEnds ? 1 : 0);
    if (promptEnds)
        QCOMPARE(ended.at(0).at(0).toString(), connectionId);
    QCOMPARE(finished.size(), outcomesReported);
    if (outcomesReported > 0)
        QVERIFY(!finished.at(0).at(0).toBool());
    // Whatever ended it without the user's yes, the next prompt waits.
    QCOMPARE(PairingManager::instance()->peerPromptGapMs(), outcomesReported > 0 ? 0 : PairingManager::PromptGapMs);
    stranger.socket.abort();
}

static int lanPairingSlotHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanPairingSlot, lanPairingSlotHelper)
#include "tst_lanpairingslot.moc"
